// Writes the MDict seed corpus (fuzz/make_seeds.sh builds and runs it):
//   mdict_seeds DIR
// small files of every layout the reader takes, from the tests' writer.
#include <fstream>
#include <string>

#include "mdict_files.h"

using namespace mdict_test;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  auto write = [&](const std::string& name, const Plan& plan) {
    std::ofstream(dir + "/" + name, std::ios::binary) << mdict_bytes(plan);
  };
  auto packed = [](Plan p, Packing packing) {
    p.key_packing = p.record_packing = packing;
    return p;
  };
  Plan base;
  write("v2-zlib-encrypted", base);
  write("v2-lzo", packed(base, Packing::lzo));
  write("v2-stored", packed(base, Packing::stored));
  Plan old = base;
  old.version = "1.2", old.encrypted = "0";
  write("v1-zlib", old);
  write("v1-lzo", packed(old, Packing::lzo));
  Plan wide = base;
  wide.encoding = "UTF-16";
  for (auto& [key, record] : wide.entries) key = utf16le(key), record = utf16le(record);
  write("v2-utf16", wide);
  Plan gbk = base;
  gbk.encoding = "GBK";
  gbk.entries = {{"\xD6\xD0\xCE\xC4", "<b>\xD6\xD0\xCE\xC4</b>"}, {"z", "@@@LINK=\xD6\xD0\xCE\xC4"}};
  write("v2-gbk", gbk);
  Plan cut = base;
  cut.record_block_bytes = 9;
  write("v2-records-across-blocks", cut);
  Plan resources = base;
  resources.resources = true;
  resources.entries = {{utf16le("\\a.css"), "b{}"}};
  write("mdd", resources);
  return 0;
}
