// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/metrics.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace jyt::metrics {
namespace {

// Checks the metrics registry through its rendered text and its counter reads. The registry is
// shared by the process, so the fixture empties it before and after each test and no series leaks
// into the next one.
class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetForTests(); }
    void TearDown() override { ResetForTests(); }
};

TEST_F(MetricsTest, RendersHelpTypeAndSortedSeries) {
    Describe("jytqoax_b_total", Kind::Counter, "Things that \\ happened\nover lines");
    Add("jytqoax_b_total", {{"kind", "z"}});
    Add("jytqoax_b_total", {{"kind", "a"}}, 3);
    Set("jytqoax_a", {{"role", "rx"}, {"state", "2"}}, 5);
    Set("jytqoax_a", {{"state", "0"}, {"role", "rx"}}, 1.5);  // labels in any order
    // Names and series come out sorted, not in the order added. jytqoax_a was not described, so it
    // has a TYPE line but no HELP.
    EXPECT_EQ(RenderText(),
              "# TYPE jytqoax_a gauge\n"
              "jytqoax_a{role=\"rx\",state=\"0\"} 1.5\n"
              "jytqoax_a{role=\"rx\",state=\"2\"} 5\n"
              "# HELP jytqoax_b_total Things that \\\\ happened\\nover lines\n"
              "# TYPE jytqoax_b_total counter\n"
              "jytqoax_b_total{kind=\"a\"} 3\n"
              "jytqoax_b_total{kind=\"z\"} 1\n");
}

TEST_F(MetricsTest, EscapesLabelValuesAndRunsCollectors) {
    int runs = 0;
    int id = AddCollector([&] {
        ++runs;
        ClearGauge("jytqoax_g");
        Set("jytqoax_g", {{"name", "a\"b\\c\nd"}}, runs);
    });
    RenderText();
    EXPECT_EQ(RenderText(), "# TYPE jytqoax_g gauge\njytqoax_g{name=\"a\\\"b\\\\c\\nd\"} 2\n");
    RemoveCollector(id);
    RenderText();
    // Rendering is what runs a collector: two renders before the removal count, the third does
    // not.
    EXPECT_EQ(runs, 2);
}

TEST_F(MetricsTest, CountsFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] { for (int i = 0; i < 1000; ++i) Add("jytqoax_c_total", {{"k", "v"}}); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(CounterValue("jytqoax_c_total", {{"k", "v"}}), 4000u);
    // Labels are part of a counter's identity, so the name without them reads 0.
    EXPECT_EQ(CounterValue("jytqoax_c_total"), 0u);
}

}  // namespace
}  // namespace jyt::metrics
