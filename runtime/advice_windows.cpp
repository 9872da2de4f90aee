// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/advice.h"

namespace nimbrel::advice {

const std::string_view startARecord = "To start a record there, create the file with 0,0,0 in it.";

// In Command Prompt; the redirection first, so that no blank ends up in the record.
const std::string_view startARecordCommand = ">NB_DATA echo 0,0,0";

const std::string_view makeWritable
    = "clear Read-only in its Properties (right-click it in Explorer), then try again";

} // namespace nimbrel::advice
