// Writes an MDict file for the benchmark from its TSV word list:
//   make_mdict WORDS.tsv COUNT OUT.mdx
// the first COUNT lines, each an entry whose record is HTML (the headword
// in bold, the article's lines apart by <br>), one in ten a redirect to the
// entry before it; version 2.0, zlib blocks, the key index encrypted, as
// MDict's own builder writes them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mdict_files.h"

using namespace mdict_test;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_mdict WORDS.tsv COUNT OUT.mdx\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  Plan plan;
  plan.title = "Benchmark words";
  plan.description = "Synthetic words, bench/make_data.py";
  plan.keys_per_block = 512, plan.records_per_block = 256;
  plan.entries.clear();
  std::string line, previous;
  while (plan.entries.size() < count && std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string headword = line.substr(0, tab), html = "<b>" + headword + "</b><br>";
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        char c = line[++i];
        html += c == 'n' ? "<br>" : c == 't' ? " " : std::string(1, c);
      } else if (line[i] == '<') {
        html += "&lt;";
      } else if (line[i] == '&') {
        html += "&amp;";
      } else {
        html += line[i];
      }
    }
    if (!previous.empty() && plan.entries.size() % 10 == 9) html = "@@@LINK=" + previous;
    else previous = headword;
    plan.entries.push_back({headword, html + "\r\n"});
  }
  std::ofstream(argv[3], std::ios::binary) << mdict_bytes(plan);
  return 0;
}
