#pragma once

// The views of the main window's right-hand pane, by the program's numbers.

namespace tw::view {
inline constexpr int Attachment = 1;
inline constexpr int Code = 2;
inline constexpr int StartPage = 3;
inline constexpr int HtmlAttachment = 4;
inline constexpr int Blank = 5;
} // namespace tw::view
