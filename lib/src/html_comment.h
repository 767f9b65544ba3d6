// Where an HTML comment ends, as the tokenizer reads it: shared by the readers of a document's
// start. Pure.
#pragma once

#include <cstddef>
#include <string_view>

namespace sigmo::html {

// Where a comment whose "<!--" ends at `from` ends, with every ending the tokenizer knows:
// "-->", "--!>", and the abrupt "<!-->" and "<!--->". The tokenizer's states for "<!--" inside a
// comment only report errors; they never move the end.
inline std::size_t comment_end(std::string_view text, std::size_t from) {
  enum class State { Start, StartDash, Comment, EndDash, End, EndBang };
  State state = State::Start;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    switch (state) {
    case State::Start:
    case State::StartDash:
      if (c == '>') {
        return i + 1;
      }
      state = c != '-' ? State::Comment : state == State::Start ? State::StartDash : State::End;
      break;
    case State::Comment:
      if (c == '-') {
        state = State::EndDash;
      }
      break;
    case State::EndDash:
      state = c == '-' ? State::End : State::Comment;
      break;
    case State::End:
      if (c == '>') {
        return i + 1;
      }
      state = c == '!' ? State::EndBang : c == '-' ? State::End : State::Comment;
      break;
    case State::EndBang:
      if (c == '>') {
        return i + 1;
      }
      state = c == '-' ? State::EndDash : State::Comment;
      break;
    }
  }
  return std::string_view::npos;
}

// Where a token that ends at the next ">" ends (bogus comments "<!x", "<?x", "</ x", and doctypes),
// when its first characters end at `from`; npos when the text ends inside it.
inline std::size_t after_next_gt(std::string_view text, std::size_t from) {
  const std::size_t gt = text.find('>', from);
  return gt == std::string_view::npos ? gt : gt + 1;
}

} // namespace sigmo::html
