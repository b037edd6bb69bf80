// The DSL reader on arbitrary bytes: decoding (by mark, or guessed), the
// cards, every headword line's forms and every card's body rendered, as
// lexitab build reads them. Refusals are fine; a crash, a form past the
// bound or a card outside the text is not.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "markup/dsl_markup.h"
#include "inputs/entry.h"
#include "inputs/dsl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    DslLines lines;
    std::string text = dsl_text(std::string(reinterpret_cast<const char*>(data), size), "", "fuzz.dsl", &lines);
    DslHeader header;
    std::vector<std::string> forms;
    std::vector<std::string_view> body;
    std::string why, article;
    read_dsl_cards(text, "fuzz.dsl", lines, &header, [&](const DslCard& card) {
      if (card.at > text.size() || card.length > text.size() - card.at) std::abort();
      for (std::string_view line : card.headword_lines) {
        if (dsl_headword_forms(line, &forms, &why) && (forms.empty() || forms.size() > 64)) std::abort();
      }
      std::string_view first;
      dsl_card_parts(std::string_view(text).substr(card.at, card.length), &first, &body);
      article.clear();
      DslRenderCounts counts;
      render_dsl_body(body, "headword", &article, &counts);
    });
  } catch (const BuildError&) {
  }
  return 0;
}
