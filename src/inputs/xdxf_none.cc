// XDXF in a build without expat: refused by name.
#include "inputs/entry.h"
#include "inputs/xdxf.h"

bool xdxf_available() { return false; }

void read_xdxf(std::string_view, const std::string& path, XdxfInfo*, const std::function<void(const XdxfArticle&)>&) {
  throw BuildError(path + ": XDXF needs expat, and this lexitab was built without it");
}
