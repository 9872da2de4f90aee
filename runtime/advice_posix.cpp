// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/advice.h"

namespace nimbrel::advice {

const std::string_view startARecord = "To start a record there, create the file with 0,0,0 in it.";

// The doubled backslashes reach the user as \r\n, which printf turns into a carriage return and
// line feed after the three zeros.
const std::string_view startARecordCommand = "printf '0,0,0\\r\\n' > NB_DATA";

const std::string_view makeWritable = "make it writable for you (chmod u+w), then try again";

} // namespace nimbrel::advice
