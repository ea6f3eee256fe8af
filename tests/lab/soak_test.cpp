// SPDX-License-Identifier: GPL-3.0-or-later
// A minute of churn with the real program and 253 simulated receivers (the /24
// but the PC's host): reboots, silent devices, a link flap and 20 automatic
// upgrades. Afterwards every device is back, hardly any took more than 3 s from
// its first announce after coming back to its connection, and the program holds
// no more threads, descriptors or memory than before the churn. A watchdog
// ends the run when the program stops making progress.
#include <gtest/gtest.h>

#include "tests/lab/soak_lab.h"

TEST(Soak, AMinuteOfChurn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (namespace lab)";
    if (!std::filesystem::exists(std::string(JYT_BINARY_DIR) + "/JytQoax")) GTEST_SKIP() << "no GUI build";
    jyt::lab::SoakOptions o;
    o.verbose = true;
    jyt::lab::SoakLab lab(o);
    jyt::lab::SoakResult r = lab.Run();
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.samples.empty());
    std::printf("comebacks %d, over 3 s %d, slowest %.0f ms; firmware blocks taken %d\n", r.returns, r.slowReturns,
                r.worstReturnMs, r.upgraded);
    EXPECT_EQ(r.connectedAtEnd, o.devices);
    // Back after the churn: a rebooted and a dropped group (23 each) and the
    // upgrade group (20) after its upgrade; without the dropped group it is 43.
    EXPECT_GT(r.returns, 50) << "the churn brought devices back (a rebooted, a dropped and an upgraded group)";
    // Within 3 s of the first announce after coming back. The /24 is full (253
    // devices, 253 addresses), so an address given to a device that ignores
    // it (one still busy with its old connection) is held until its 7 s
    // address timer runs out, and a device that needs it waits: a few of the
    // comebacks of a long run take up to one timer period more.
    EXPECT_LE(r.slowReturns, std::max(1, r.returns / 50));
    EXPECT_LE(r.worstReturnMs, 8000) << "slowest: device " << r.slowestDevice;
    EXPECT_GE(r.upgraded, o.upgrades) << "the upgrade group took its image";
    // Settled again: the same connections, so the same threads and descriptors;
    // memory within a few MB of the first sample (taken with all connected).
    const jyt::lab::SoakSample& first = r.samples.front();
    jyt::lab::SoakLab::Print(r.settled);
    EXPECT_LE(r.settled.figures.threads, first.figures.threads + 2);
    EXPECT_LE(r.settled.figures.fds, first.figures.fds + 2);
    EXPECT_LE(r.settled.figures.rssKiB, first.figures.rssKiB + 8 * 1024);
}
