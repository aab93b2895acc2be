/*
 * Parses a sitemap with pugixml and reduces it to the name of its root and a list of trimmed loc
 * texts. The root decides which child elements collectLocs looks at, "url" or "sitemap"; another
 * root is an error. Element names are compared without their namespace prefix throughout.
 */
#include "crawler/sitemap_document.h"

#include <pugixml.hpp>

#include <cstring>

#include "base/strfmt.h"
#include "base/utf8.h"

namespace zv {

namespace {

std::string_view localName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  // "sm:urlset" becomes "urlset". The prefix is dropped without looking up the namespace it stands
  // for.
  if (size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

// The character data directly inside an element (text and CDATA sections).
std::string directText(const pugi::xml_node& n) {
  std::string text;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    // Pieces are joined in document order, so an address split between plain text and a CDATA
    // section comes out whole; text inside nested elements is left out.
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  return text;
}

// The loc of each `entry` child of the root, in order.
std::vector<std::string> collectLocs(const pugi::xml_node& root, std::string_view entry) {
  std::vector<std::string> locs;
  for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
    if (e.type() != pugi::node_element || localName(e) != entry) continue;
    for (pugi::xml_node l = e.first_child(); l; l = l.next_sibling()) {
      if (l.type() != pugi::node_element || localName(l) != "loc") continue;
      std::string loc(utf8::trimSpace(directText(l)));
      if (!loc.empty()) locs.push_back(std::move(loc));
      // Only the first loc of an entry counts, even when it is blank; such an entry adds nothing
      // to the list.
      break;
    }
  }
  return locs;
}

}  // namespace

Result<SitemapDocument> parseSitemapDocument(std::string_view bytes) {
  pugi::xml_document doc;
  // Default parsing: predefined and numeric references only; a DOCTYPE is skipped, never
  // loaded, so no entity can expand into other content.
  unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  pugi::xml_parse_result pr = doc.load_buffer(bytes.data(), bytes.size(), options,
                                              pugi::encoding_auto);
  // Read before the result is checked: pugixml keeps the part of the tree built before an error,
  // so the message can tell which kind of sitemap was broken.
  pugi::xml_node root = doc.document_element();
  if (!pr) {
    Error cause = Error::New(strf("%s at offset %lld", pr.description(),
                                  static_cast<long long>(pr.offset)));
    // A malformed document with a foreign root is reported as unsupported, and the syntax error is
    // then not mentioned.
    if (root) {
      std::string_view name = localName(root);
      if (name == "urlset") return Error::Wrapf("parse URL set", cause);
      if (name == "sitemapindex") return Error::Wrapf("parse sitemap index", cause);
      return Error::New(strf("unsupported sitemap root element %s", quote(name).c_str()));
    }
    return Error::Wrapf("parse XML", cause);
  }
  if (!root) return Error::Wrapf("parse XML", Error::New("no root element"));
  std::string_view name = localName(root);
  SitemapDocument out;
  if (name == "urlset") {
    out.root = "urlset";
    out.locs = collectLocs(root, "url");
  } else if (name == "sitemapindex") {
    out.root = "sitemapindex";
    out.locs = collectLocs(root, "sitemap");
  } else {
    return Error::New(strf("unsupported sitemap root element %s", quote(name).c_str()));
  }
  return out;
}

}  // namespace zv
