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

// The first three numbers of the file's bytes; anything behind them is ignored.
// Raises BadFileData, naming what is wrong, for too few numbers, a number outside
// -32768..32767 or a field that is no whole number.
Record parseRecord(std::string_view bytes);

} // namespace nimbrel
