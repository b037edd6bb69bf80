// RIPEMD-128 (Dobbertin, Bosselaers and Preneel, 1996): the hash an MDict
// file's key index is encrypted with a key made of (Encrypted="2"). No
// Debian library offers it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using Ripemd128Digest = std::array<std::uint8_t, 16>;

// The RIPEMD-128 digest of `n` bytes at `bytes`.
Ripemd128Digest ripemd128(const void* bytes, std::size_t n);
