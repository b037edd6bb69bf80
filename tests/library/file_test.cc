// What the handle says of the file as a whole: the header's description,
// the checksums of its regions, and a file that becomes shorter while it is
// open, which must give a status and never a signal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dict_image.h"
#include "dictfile/header_info.h"
#include "lexitab.h"
#include "run_program.h"

namespace {

// root --word--> [word, article]; the nodes and the article each in a
// region of their own, described in the header with true checksums.
struct Described {
  DictImage image;
  FileRegion nodes, articles;
  std::int32_t article;

  Described() {
    std::int32_t at = image.size();
    std::int32_t leaf = image.node(0);  // its article offset is set below
    std::int32_t root = image.node(0, {{"word", leaf}});
    image.set_root(root);
    nodes = {at, image.size() - at};
    article = image.article("the article of the word");
    articles = {article, image.size() - article};
    image.put_i32(leaf + NODE_ARTICLE_OFFSET_AT, article);
    describe();
  }

  // The checksum of the region's bytes that the file holds.
  std::uint64_t sum_of(FileRegion region) const {
    std::size_t end = std::min(image.bytes().size(), static_cast<std::size_t>(region.offset + region.length));
    return checksum_of(image.bytes().data() + region.offset, end - static_cast<std::size_t>(region.offset));
  }

  void describe(std::uint16_t ext_version = HEADER_EXT_VERSION) {
    HeaderInfo info{};
    info.ext_version = ext_version;
    info.key_forms = KEY_EXACT | KEY_FOLDED;
    info.entry_count = 1;
    info.key_count = 1;
    info.article_count = 1;
    info.regions[REGION_NODES] = nodes;
    info.regions[REGION_ARTICLES] = articles;
    info.regions[REGION_ENTRIES] = {image.size(), 0};  // no entry table
    info.checksums[REGION_NODES] = sum_of(nodes);
    info.checksums[REGION_ARTICLES] = sum_of(articles);
    info.checksums[REGION_ENTRIES] = sum_of(info.regions[REGION_ENTRIES]);
    std::strcpy(info.tool, "test 1");
    std::strcpy(info.name, "words");
    std::strcpy(info.description, "One word.");
    encode_header_info(reinterpret_cast<unsigned char*>(image.bytes().data()), info);
  }
};

lexitab_status verify(const std::string& bytes, lexitab_fault* f) {
  lexitab* dict = nullptr;
  lexitab_status s = lexitab_open_memory(bytes.data(), bytes.size(), 0, &dict, f);
  if (s == LEXITAB_OK) s = lexitab_verify(dict, f);
  lexitab_close(dict);
  return s;
}

TEST(Description, IsReadAtOpenAndItsChecksumsHoldTheRegions) {
  Described d;
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(d.image.bytes().data(), d.image.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  lexitab_info info;
  ASSERT_EQ(lexitab_get_info(dict, &info), LEXITAB_OK);
  EXPECT_EQ(info.description_status, LEXITAB_OK);
  EXPECT_STREQ(info.name, "words");
  EXPECT_STREQ(info.description, "One word.");
  EXPECT_STREQ(info.tool, "test 1");
  EXPECT_EQ(info.key_forms, 3u);
  EXPECT_EQ(info.node_region_offset, d.nodes.offset);
  EXPECT_EQ(info.article_region_length, d.articles.length);
  EXPECT_EQ(info.version_major, 1);
  EXPECT_EQ(info.file_size, d.image.size());
  lexitab_close(dict);

  lexitab_fault f;
  EXPECT_EQ(verify(d.image.bytes(), &f), LEXITAB_OK);

  struct {
    const char* what;
    std::int32_t at;
    lexitab_status status;
    std::int64_t offset;
    std::int64_t region;
  } flips[] = {
      {"a node byte", d.nodes.offset + 3, LEXITAB_E_CHECKSUM, d.nodes.offset, 1},
      {"an article byte", d.article + 6, LEXITAB_E_CHECKSUM, d.articles.offset, 2},
      {"the description's name", HEADER_NAME_AT, LEXITAB_E_DESCRIPTION, HEADER_EXT_VERSION_AT, HEADER_EXT_VERSION},
  };
  for (const auto& flip : flips) {
    std::string bytes = d.image.bytes();
    bytes[static_cast<std::size_t>(flip.at)] ^= 0x20;
    EXPECT_EQ(verify(bytes, &f), flip.status) << flip.what;
    EXPECT_EQ(f.offset, flip.offset) << flip.what;
    if (flip.status == LEXITAB_E_CHECKSUM) {
      EXPECT_EQ(f.value2, flip.region) << flip.what;
    }
  }
}

TEST(Description, AFileWithoutOneOrWithRegionsOutsideIsSaidSo) {
  DictImage plain;
  plain.set_root(plain.node(0));
  lexitab_fault f;
  EXPECT_EQ(verify(plain.bytes(), &f), LEXITAB_E_NO_DESCRIPTION);

  Described unknown;
  unknown.describe(7);
  EXPECT_EQ(verify(unknown.image.bytes(), &f), LEXITAB_E_DESCRIPTION);
  EXPECT_EQ(f.value, 7);

  Described outside;
  outside.articles.length += 100;  // past the end of the file
  outside.describe();
  EXPECT_EQ(verify(outside.image.bytes(), &f), LEXITAB_E_TRUNCATED);
  EXPECT_EQ(f.offset, outside.articles.offset);
}

TEST(ShrinkingFile, GivesAStatusAndNeverASignal) {
  // The article's text, then the nodes, past a page of padding.
  DictImage image;
  image.bytes().resize(3 * 4096);
  std::int32_t text = image.article(std::string(3000, 'a'));
  std::int32_t leaf = image.node(text);
  std::int32_t root = image.node(0, {{"k", leaf}});
  image.set_root(root);
  std::string dir = make_scratch_dir();
  std::string path = dir + "/shrinks.lexitab";
  image.write(path);

  for (unsigned flags : {0u, unsigned{LEXITAB_OPEN_KEEP_NODES}}) {
    image.write(path);
    lexitab* dict = nullptr;
    ASSERT_EQ(lexitab_open(path.c_str(), flags, &dict, nullptr), LEXITAB_OK);
    lexitab_entry entry;
    ASSERT_EQ(lexitab_get(dict, "k", 1, &entry, nullptr), LEXITAB_OK);
    ASSERT_EQ(truncate(path.c_str(), text + 100), 0);  // the article's text and the nodes are gone

    lexitab_fault f;
    char* article = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(lexitab_read_article_alloc(dict, entry.article_offset, &article, &length, &f), LEXITAB_E_CHANGED) << flags;
    EXPECT_EQ(article, nullptr);
    lexitab_walk_result walk;
    lexitab_status walked = lexitab_walk(dict, "k", 1, &walk, &f);
    if ((flags & LEXITAB_OPEN_KEEP_NODES) != 0) {
      EXPECT_EQ(walked, LEXITAB_OK) << "the node pages read before are kept";
    } else {
      EXPECT_EQ(walked, LEXITAB_E_CHANGED) << flags;
      EXPECT_EQ(f.value, image.size()) << "the size the file had when opened";
    }
    lexitab_cursor* c = nullptr;
    lexitab_status opened = lexitab_cursor_open(dict, "", 0, nullptr, 0, 0, LEXITAB_CURSOR_ARTICLES, &c, &f);
    if (opened == LEXITAB_OK) {
      lexitab_key k;
      EXPECT_EQ(lexitab_cursor_next(c, &k, &f), LEXITAB_E_CHANGED);
      lexitab_cursor_close(c);
    } else {
      EXPECT_EQ(opened, LEXITAB_E_CHANGED);
    }
    EXPECT_EQ(lexitab_verify(dict, &f), LEXITAB_E_NO_DESCRIPTION);
    lexitab_close(dict);
  }
  remove_tree(dir);
}

}  // namespace
