// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The calculator's own work, without a window: what a click or a record update costs
// once Qt has delivered it.

#include "core/commands.h"
#include "core/cumtime.h"
#include "core/jump.h"
#include "core/plausibility.h"
#include "core/recordupdate.h"
#include "runtime/convert.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

using nimbrel::JumpState;

JumpState jump(double TV, double AX, double AD)
{
    JumpState state;
    state.TV = TV;
    state.AX = AX;
    state.AD = AD;
    return state;
}

// Either calculate command: its formula and the text its label shows.
void calculateWithText(benchmark::State& bench, const nimbrel::CalculateCommand* command)
{
    JumpState state = jump(120, 13500, 2500);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(state);
        std::string text = nimbrel::resultText(command->formula(state));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK_CAPTURE(calculateWithText, fallTime, &nimbrel::fallTimeCommand);
BENCHMARK_CAPTURE(calculateWithText, timeToImpact, &nimbrel::timeToImpactCommand);

// All three checks, as one calculation runs them: silent inputs, and inputs for which
// every check answers (the message texts are built then, the below-ground one with
// its seconds).
void verdicts(benchmark::State& bench, JumpState state)
{
    for (auto _ : bench) {
        benchmark::DoNotOptimize(state);
        auto exit = nimbrel::judgeExitAltitude(state);
        auto deploy = nimbrel::judgeDeployAltitude(state);
        auto velocity = nimbrel::judgeVelocity(state);
        benchmark::DoNotOptimize(exit);
        benchmark::DoNotOptimize(deploy);
        benchmark::DoNotOptimize(velocity);
    }
}
BENCHMARK_CAPTURE(verdicts, silent, jump(120, 13500, 2500));
BENCHMARK_CAPTURE(verdicts, everyCheckAnswers, jump(600, 20000, -500));

void textToNumber(benchmark::State& bench, std::string text)
{
    for (auto _ : bench) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(nimbrel::textToNumber(text));
    }
}
BENCHMARK_CAPTURE(textToNumber, whole, std::string("13500"));
BENCHMARK_CAPTURE(textToNumber, decimalWithExponent, std::string("  -1.2345678901234E+3xyz"));

void numberToText(benchmark::State& bench, double value)
{
    for (auto _ : bench) {
        benchmark::DoNotOptimize(value);
        std::string text = nimbrel::numberToText(value);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK_CAPTURE(numberToText, fallTime, 68.4710758377425);

void textToWhole(benchmark::State& bench)
{
    std::string text = " 2.5 ";
    for (auto _ : bench) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(nimbrel::textToWhole(text));
    }
}
BENCHMARK(textToWhole);

void wholeToText(benchmark::State& bench)
{
    std::int16_t value = -32768;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(value);
        std::string text = nimbrel::wholeToText(value);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(wholeToText);

// One record update as the menu command runs it, on a real file: lock, read, carry, add
// a jump, carry, write it back in full.
void recordCycle(benchmark::State& bench)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        bench.SkipWithError("no temporary folder");
        return;
    }
    const std::string fileName = QDir(folder.path()).filePath(u"NB_DATA"_s).toStdString();
    const nimbrel::Record start {11, 59, 50};
    {
        std::FILE* out = std::fopen(fileName.c_str(), "wb");
        const std::string bytes = nimbrel::formatRecord(start);
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()
            || std::fclose(out) != 0) {
            bench.SkipWithError("cannot write the first record");
            return;
        }
    }
    for (auto _ : bench) {
        auto update = nimbrel::RecordUpdate::begin(fileName);
        if (!update) {
            bench.SkipWithError("the record is locked");
            return;
        }
        JumpState state;
        update->readInto(state);
        nimbrel::carryRecord(state);
        nimbrel::addJumpSeconds(state, 68.47);
        nimbrel::carryRecord(state);
        // Every round adds a jump; start again long before the hours could overflow.
        update->commit(
            state.HRS > 999 ? start : nimbrel::Record {state.HRS, state.MINS, state.SECS});
    }
}
BENCHMARK(recordCycle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
