// The queue between the sessions and the operator's window: order kept, a flood merged into a
// few boxes with its count, the number of boxes bounded, texts plain and of a readable length.

#include "app/WindowRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zelta::app {
namespace {

using session::MessageIcon;
using session::Notice;
using Kind = WindowRequest::Kind;

// Every notice built here has the same title and no icon, so notices of one source differ only in
// text and may merge; the last field starts the logged line, to which the queue adds the source.
Notice notice(const std::string& source, const std::string& text) {
    return {source, "ZeltaMobileServer", MessageIcon::None, text, "***"};
}

// Takes requests until next() returns an empty result, so every notice in a test is queued before
// any is read.
std::vector<WindowRequest> drain(WindowRequests& requests) {
    std::vector<WindowRequest> out;
    while (auto r = requests.next())
        out.push_back(std::move(*r));
    return out;
}

// With nothing read in between, one source gets three boxes: two with their own text, and a third
// that adds the count of the rest, 5000 - 3 = 4,997, with groupedNumber's separators.
TEST(WindowRequests, AFloodFromOneTerminalBecomesAFewBoxesWithItsCount) {
    WindowRequests requests;
    for (int i = 0; i < 5000; ++i)
        requests.showNotice(notice("192.168.0.31", "item " + std::to_string(i)));
    const auto boxes = drain(requests);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "item 0");
    EXPECT_EQ(boxes[1].text, "item 1");
    EXPECT_EQ(boxes[2].text, "item 2\n\nand 4,997 more from 192.168.0.31");
    EXPECT_EQ(boxes[2].merged, 4997u);
    EXPECT_EQ(boxes[0].logged, "*** (from 192.168.0.31)");
    EXPECT_EQ(boxes[2].logged, "*** (from 192.168.0.31, and 4,997 more not shown)");
}

// Reading each box as soon as it is queued leaves nothing to merge into, so all 50 arrive alone,
// past the three boxes a flood of one source gets.
TEST(WindowRequests, AnOperatorWhoReadsAsFastAsNoticesComeSeesEachOne) {
    WindowRequests requests;
    for (int i = 0; i < 50; ++i) {
        requests.showNotice(notice("192.168.0.31", "item " + std::to_string(i)));
        const auto box = requests.next();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, "item " + std::to_string(i));
        EXPECT_EQ(box->merged, 0u);
    }
}

TEST(WindowRequests, BoxesOfManyTerminalsAreBoundedAndTheRestCounted) {
    WindowRequests requests({.boxes = 20});
    for (int round = 0; round < 3; ++round)
        for (int t = 0; t < 100; ++t)
            requests.showNotice(notice("10.0.0." + std::to_string(t), "n"));
    const auto boxes = drain(requests);
    ASSERT_EQ(boxes.size(), 20u);
    // Each box stands for itself, its merged notices and the others counted on it: 20 × (1 + 2) +
    // 80 sources × 3 rounds = 300.
    std::uint64_t accounted = 0;
    for (const auto& box : boxes)
        accounted += 1 + box.merged + box.others;
    EXPECT_EQ(accounted, 300u) << "every notice is shown or counted";
    // The twenty that found room take their own later notices; the rest are counted on the last.
    EXPECT_EQ(boxes[0].merged, 2u);
    EXPECT_EQ(boxes[19].others, 240u);
    EXPECT_NE(boxes[19].text.find("and 240 more from other terminals"), std::string::npos);
}

// Captions with nothing between them keep only the latest, a caption after a box stays behind it,
// and the first terminate ends the queue: what follows it, a second terminate included, is
// dropped, leaving four requests.
TEST(WindowRequests, OrderCaptionsAndTheEndOfTheProgram) {
    WindowRequests requests;
    requests.setCaption("one");
    requests.setCaption("two"); // replaces "one": nobody would have seen it
    requests.showNotice(notice("", "box"));
    requests.setCaption("three");
    requests.requestTerminate();
    requests.showNotice(notice("", "after the end"));
    requests.setCaption("after the end");
    requests.requestTerminate();
    const auto all = drain(requests);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].kind, Kind::Caption);
    EXPECT_EQ(all[0].text, "two");
    EXPECT_EQ(all[1].kind, Kind::Message);
    EXPECT_EQ(all[1].text, "box");
    EXPECT_EQ(all[1].logged, "***") << "no source, nothing to add";
    EXPECT_EQ(all[2].text, "three");
    EXPECT_EQ(all[3].kind, Kind::Terminate);
}

TEST(WindowRequests, AFloodOfCaptionsBetweenBoxesKeepsOnlyTheLast) {
    WindowRequests requests;
    for (int i = 0; i < 10000; ++i) {
        requests.showNotice(notice("192.168.0.31", "n"));
        requests.setCaption("caption " + std::to_string(i));
    }
    const auto all = drain(requests);
    // At most one caption after each of the three boxes of the source.
    EXPECT_LE(all.size(), 6u);
    EXPECT_EQ(all.back().text, "caption 9999");
}

// With one box per source, "c" merges into "a" because title and icon match, while the error
// notice of the same source gets a box of its own.
TEST(WindowRequests, NoticesOfDifferentTitlesOrIconsAreNotMerged) {
    WindowRequests requests({.boxesPerSource = 1});
    requests.showNotice(notice("192.168.0.31", "a"));
    requests.showNotice({"192.168.0.31", "Erro", MessageIcon::Error, "b", "b"});
    requests.showNotice(notice("192.168.0.31", "c"));
    const auto boxes = drain(requests);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].merged, 1u);
    EXPECT_EQ(boxes[1].text, "b");
}

TEST(WindowRequests, EveryNoticeIsShownOrCountedWhileThreadsFloodAndTheWindowReads) {
    WindowRequests requests({.boxes = 8});
    constexpr int threads = 4;
    constexpr int each = 20000;
    std::atomic<bool> done{false};
    // Written only by the window thread and read after it is joined.
    std::uint64_t accounted = 0;
    std::size_t boxes = 0;
    std::thread window([&] {
        for (;;) {
            // done is read before draining: once it is true all sessions have finished, so this
            // last drain still collects every notice; read after the drain, the loop could end
            // with notices queued in between.
            const bool finished = done.load();
            while (auto r = requests.next()) {
                accounted += 1 + r->merged + r->others;
                ++boxes;
            }
            if (finished)
                return;
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> sessions;
    for (int t = 0; t < threads; ++t)
        sessions.emplace_back([&requests, t] {
            for (int i = 0; i < each; ++i)
                requests.showNotice(notice("10.0.0." + std::to_string(t % 3), "n"));
        });
    for (auto& s : sessions)
        s.join();
    done = true;
    window.join();
    EXPECT_EQ(accounted, std::uint64_t{threads} * each);
    EXPECT_GT(boxes, 0u);
}

TEST(PlainBoxText, ControlsReplacedAndLongTextsCut) {
    const std::string fffd = "\uFFFD";
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Below, plainBoxText keeps at most 10 characters and 3 lines, cutting with an ellipsis; line
    // feed and tab stay, while the other controls shown and each byte that is not UTF-8 become
    // U+FFFD. The NUL case needs an explicit length of 4, as the literal would end at the NUL.
    const Case cases[] = {
        {"markup stays text", "<b>Olá</b>", "<b>Olá</b>"},
        {"line feeds and tabs stay", "a\n\tb", "a\n\tb"},
        {"escape sequence", "a\x1b[31mb", "a" + fffd + "[31mb"},
        {"carriage return and NUL", std::string("a\r\0b", 4), "a" + fffd + fffd + "b"},
        {"C1 control", "a\u0085b", "a" + fffd + "b"},
        {"right-to-left override", "a\u202Eb\u2066c", "a" + fffd + "b" + fffd + "c"},
        {"not UTF-8", "a\xff\xc3", "a" + fffd + fffd},
        {"exactly the limit", std::string(10, 'x'), std::string(10, 'x')},
        {"past the limit", std::string(11, 'x'), std::string(10, 'x') + ellipsis},
        {"past the limit in characters, not bytes", "ééééééééééé", "éééééééééé" + ellipsis},
        {"too many lines", "1\n2\n3\n4", "1\n2\n3" + ellipsis},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainBoxText(c.in, 10, 3), c.out) << c.name;
}

// The 16 MiB text becomes 500 x plus the ellipsis, whose size is its UTF-8 byte length.
TEST(PlainBoxText, AHugeTextIsCut) {
    const std::string huge(16 * 1024 * 1024, 'x');
    EXPECT_EQ(plainBoxText(huge, 500, 12).size(), 500 + std::string("\u2026").size());
}

// Commas go every three digits from the right, so numbers below 1000 get none.
TEST(GroupedNumber, ThousandsSeparated) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {4999, "4,999"}, {1234567, "1,234,567"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(groupedNumber(n), text);
}

} // namespace
} // namespace zelta::app
