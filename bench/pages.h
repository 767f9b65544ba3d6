// The pages the HTML benchmarks serve: the application's own small page and about 1 MiB of
// ordinary markup with attributes, text and entities.
#pragma once

#include <string>

namespace bench_pages {

// Returns a new copy on each call; the adjacent literals join into one string at compile time.
inline std::string small_page() {
  return "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Orbel Sigmo</title>\n<link rel=\"stylesheet\" href=\"/src/app.css\">\n"
         "<script type=\"module\" src=\"/src/main.js\"></script>\n</head>\n<body>\n"
         "<main class=\"layout\"><aside class=\"sidebar\"><h1>Orbel Sigmo</h1>"
         "<label class=\"drop\" id=\"drop\"><input id=\"file\" type=\"file\" accept=\"image/png\">"
         "<span>PNG</span></label><p id=\"status\"></p></aside>"
         "<section class=\"panel\"><h2>Source</h2><img id=\"source\" alt=\"\"></section>"
         "<section class=\"panel\"><h2>SVG</h2><img id=\"svg\" alt=\"\"></section></main>\n"
         "</body>\n</html>\n";
}

inline std::string large_page() {
  std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body><table>";
  // The check runs before each append, so the loop stops at the first size of at least 1 MiB
  // (1,048,576 bytes), overshooting by less than one row.
  while (page.size() < (1u << 20))
    page += "<tr class=\"row\"><td data-x=\"1 &amp; 2\">cell &lt;a&gt; text</td>"
            "<td><a href=\"/x?y=1&amp;z=2\">link</a></td></tr>\n";
  // The closing tags come after the size check, so the returned page is slightly longer than the
  // loop's bound.
  return page + "</table></body></html>";
}

} // namespace bench_pages
