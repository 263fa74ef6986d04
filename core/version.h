// The version texts shown in the status frame, the run header, the help
// pages, the virus report and the PRODUCT_ID macro.
#pragma once

inline constexpr const char* kTevVersion = "3.20";
inline constexpr const char* kTevEdition = "DOS Version";
inline constexpr const char* kTevBuildDate = "Feb  7 1999";
