// The first codes that read key returns for an extended key, as a PC
// console reports them; the key's scan code follows as the second code.
#pragma once

namespace tqm {

// The cursor block, Insert, Delete, Home, End, Page Up, Page Down, F11, F12.
inline constexpr int kExtendedKeyFirstCode = 224;
// F1 to F10, Alt combinations, and keypad keys with Num Lock off.
inline constexpr int kFunctionKeyFirstCode = 0;

}  // namespace tqm
