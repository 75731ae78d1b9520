#pragma once
// What the program sets on the application object before its first window: title, window
// picture and the "宋体" 12-pixel font (with CJK fallbacks). Shared by main() and the start-up
// benchmark so the two never drift apart.
namespace kelumo {
void setupApplication();
}
