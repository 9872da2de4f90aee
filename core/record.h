// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel {

// The cumulative fall time as the record file holds it: one ASCII line "H,M,S" ended by
// CR LF, in the folder the program was started in.
struct Record
{
    std::int16_t hours = 0;
    std::int16_t minutes = 0;
    std::int16_t seconds = 0;

    bool operator==(const Record&) const = default;
};

inline constexpr std::string_view recordFileName = "NB_DATA";

// The bytes of the record file.
std::string formatRecord(const Record& record);

// The record whose line is the longest: "-32768,-32768,-32768" and its line end.
inline constexpr Record longestRecord {-32768, -32768, -32768};

// The record as a jumper notes it down: "12,0,15", without the line end.
std::string totalOf(const Record& record);

// The first three numbers of the file's bytes; anything behind them is ignored. A file that
// a Windows editor saved with a byte-order mark (UTF-8, or UTF-16 in either byte order) reads
// as the same numbers. Raises BadFileData, naming what is wrong, for too few numbers, a
// number outside -32768..32767 or a field that is no whole number.
Record parseRecord(std::string_view bytes);

// Whether the front of a file holds all that parseRecord() reads: three numbers, each ended
// by a comma or a line end. Only then can a number cut off where the reading stopped never be
// read short.
bool holdsWholeRecord(std::string_view front);

} // namespace nimbrel
