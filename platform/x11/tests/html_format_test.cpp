// "HTML Format" built around HTML from X11 clients and taken apart again.
#include "html_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using platform::x11::detail::BuildHtmlFormat;
using platform::x11::detail::HtmlFromHtmlFormat;

// Gives the decimal number just after key in the header, or npos when key is absent, which then
// fails the ordering check below since npos never equals the block's size.
std::size_t Offset(const std::string& block, const char* key) {
  std::size_t p = block.find(key);
  return p == std::string::npos ? std::string::npos : std::stoul(block.substr(p + std::strlen(key)));
}

// fragment is the exact text the block's StartFragment..EndFragment span must hold.
struct Case {
  const char* name;
  std::string html;
  std::string fragment;
};

TEST(HtmlFormat, TheHeaderPointsAtTheDocumentAndTheFragment) {
  const Case cases[] = {
      {"bare fragment", "<b>x</b> y", "<b>x</b> y"},
      {"whole document", "<html><head><title>t</title></head><body class=\"a\"><p>p</p></body></html>", "<p>p</p>"},
      {"marked fragment", "<html><body>a<!--StartFragment--><i>m</i><!--EndFragment-->b</body></html>", "<i>m</i>"},
      {"upper-case body", "<HTML><BODY><P>q</P></BODY></HTML>", "<P>q</P>"},
      {"trailing NULs", std::string("<u>z</u>\0\0", 10), "<u>z</u>"},
      {"empty", "", ""},
      {"unicode", "<p>caf\xC3\xA9 \xE2\x82\xAC</p>", "<p>caf\xC3\xA9 \xE2\x82\xAC</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string block = BuildHtmlFormat(c.html);
    // rfind from position 0 only matches at the start, so this checks the block begins with the
    // version line.
    ASSERT_EQ(block.rfind("Version:0.9\r\n", 0), 0u);
    std::size_t hs = Offset(block, "StartHTML:"), he = Offset(block, "EndHTML:");
    std::size_t fs = Offset(block, "StartFragment:"), fe = Offset(block, "EndFragment:");
    // The offsets must nest as StartHTML, StartFragment, EndFragment, EndHTML, and EndHTML must be
    // the block's end.
    ASSERT_TRUE(hs <= fs && fs <= fe && fe <= he && he == block.size());
    // For "whole document" only the body's content counts as fragment; for "marked fragment" only
    // the text between the markers.
    EXPECT_EQ(block.substr(fs, fe - fs), c.fragment);
    // And back: the HTML as the producer gave it, without the wrapping or
    // markers the block added (trailing NULs are no part of it).
    EXPECT_EQ(HtmlFromHtmlFormat(block + '\0'), std::string(c.html.c_str()));
  }
}

// Offsets past the block's end still yield the markup; negative ones with no markup yield an empty
// string.
TEST(HtmlFormat, ABlockWhoseHeaderLiesGivesItsMarkupOrNothing) {
  EXPECT_EQ(HtmlFromHtmlFormat("Version:0.9\r\nStartHTML:0000009999\r\nEndHTML:0000099999\r\n<p>x</p>"), "<p>x</p>");
  EXPECT_EQ(HtmlFromHtmlFormat("Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:0000000080\r\n"), "");
  EXPECT_EQ(HtmlFromHtmlFormat("no markup at all"), "");
  EXPECT_EQ(HtmlFromHtmlFormat(""), "");
}

}  // namespace
