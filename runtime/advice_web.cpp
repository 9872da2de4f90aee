// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/advice.h"

// The page keeps the record in the browser's storage and offers, beside the window, to start
// one there, to load one from the device and to save it to the device.
namespace nimbrel::advice {

const std::string_view startARecord
    = "To start a record in this browser, choose \"Start a record\" below the window.";

const std::string_view startARecordCommand = "Start a record (below the window)";

const std::string_view makeWritable
    = "load it again from this device (below the window), then try again";

} // namespace nimbrel::advice
