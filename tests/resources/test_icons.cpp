// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// The process's GUI application, made on first use: icons need one to draw.
QGuiApplication* guiApplication()
{
    // Qt keeps references to argc and argv for as long as the application lives, so they are
    // static like the application itself, which is never deleted.
    static int argc = 1;
    static char name[] = "test-icons";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app;
}

// Renders through QIcon, as a widget would. A picture that cannot be loaded comes back as a null
// image, so callers assert on that before they measure anything.
QImage draw(const QString& path, int size)
{
    return QIcon(path).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Calls visit with each pixel's colour, row by row. A null image has no rows, so visit is not
// called and the measures below return their starting result.
template <typename Visit> void forEachPixel(const QImage& image, Visit visit)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            visit(image.pixel(x, y));
        }
    }
}

bool anyPixelShows(const QImage& image)
{
    bool shows = false;
    forEachPixel(image, [&](QRgb pixel) { shows = shows || qAlpha(pixel) > 0; });
    return shows;
}

/// Lightness spread of the pixels that are mostly opaque; 0 for an image without any.
int contrast(const QImage& image)
{
    // The limits start the wrong way round so that the first counted pixel sets both. If none
    // counts, 0 - 255 is negative and the final max() turns it into 0.
    int lowest = 255;
    int highest = 0;
    forEachPixel(image, [&](QRgb pixel) {
        // 192 of 255 is about three quarters opaque. Fainter pixels, such as smoothed edges, would
        // widen the spread without belonging to the drawing's own shades.
        if (qAlpha(pixel) >= 192) {
            lowest = std::min(lowest, qGray(pixel));
            highest = std::max(highest, qGray(pixel));
        }
    });
    return std::max(0, highest - lowest);
}

/// The largest difference between the colour channels of any pixel: 0 for pure greys.
int colourfulness(const QImage& image)
{
    int most = 0;
    forEachPixel(image, [&](QRgb pixel) {
        // A pixel of (200, 120, 40) gives 160, one of (90, 90, 90) gives 0. This minmax() takes a
        // list and returns values, so nothing refers to the list once it is gone.
        const auto [lowest, highest] = std::minmax({qRed(pixel), qGreen(pixel), qBlue(pixel)});
        most = std::max(most, highest - lowest);
    });
    return most;
}

const char* const kTreeImages[] = {
    "ticket-green", "ticket-orange", "ticket-red",    "stack-green", "stack-orange", "stack-red",
    "stack-grey",   "person-green",  "person-yellow", "person-red",  "person-grey",  "emblem-orange",
    "emblem-red",   "emblem-green",  "emblem-grey",   "card-at",     "card-key",     "card-padlock",
};

// A name added here needs two pictures, the plain one and its "-disabled" form; both test suites
// go through this list.
const char* const kToolBarButtons[] = {"get", "renew", "import", "destroy", "password", "update", "timesync"};

// Builds 33 paths: the program's icon, 18 tree images and two for each of the 7 buttons. It
// handles strings alone, so it can run before the GUI application exists.
std::vector<std::string> allIcons()
{
    std::vector<std::string> paths{":/icons/tavro.svg"};
    for (const std::string name : kTreeImages) {
        paths.push_back(":/icons/tree/" + name + ".svg");
    }
    for (const std::string name : kToolBarButtons) {
        paths.push_back(":/icons/toolbar/" + name + ".svg");
        paths.push_back(":/icons/toolbar/" + name + "-disabled.svg");
    }
    return paths;
}

class IconTest : public testing::TestWithParam<std::string>
{
protected:
    // Runs once before the suite's first test, ahead of any pixmap, which Qt cannot create without
    // a GUI application.
    static void SetUpTestSuite() { guiApplication(); }
};

TEST_P(IconTest, DrawsAtTreeAndToolBarSizes)
{
    const QString path = QString::fromStdString(GetParam());
    // Checked first and fatally, so a picture left out of the resources is reported as such and
    // not as a drawing failure.
    ASSERT_TRUE(QFile::exists(path)) << GetParam() << " is not among the linked resources";

    EXPECT_TRUE(QSvgRenderer(path).isValid()) << GetParam();
    EXPECT_FALSE(QIcon(path).isNull()) << GetParam();
    for (const int size : {16, 32}) {
        const QImage image = draw(path, size);
        ASSERT_FALSE(image.isNull()) << GetParam() << " at " << size;
        EXPECT_EQ(image.size(), QSize(size, size)) << GetParam();
        EXPECT_TRUE(anyPixelShows(image)) << GetParam() << " at " << size << " is fully transparent";
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, IconTest, testing::ValuesIn(allIcons()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores:
                             // ":/icons/tree/card-at.svg" becomes "tree_card_at". Keeping the
                             // folder in the name keeps names from different folders apart.
                             std::string name = info.param.substr(std::string_view(":/icons/").size());
                             name.resize(name.size() - std::string_view(".svg").size());
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return c == '/' || c == '-'; }, '_');
                             return name;
                         });

class DisabledButtonTest : public testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite() { guiApplication(); }
};

// A disabled button keeps its shape but loses its colour and some of its contrast.
TEST_P(DisabledButtonTest, IsAGreyerFormOfTheButton)
{
    const QString name = QLatin1String(GetParam());
    const QImage normal = draw(QStringLiteral(":/icons/toolbar/%1.svg").arg(name), 32);
    const QImage disabled = draw(QStringLiteral(":/icons/toolbar/%1-disabled.svg").arg(name), 32);
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(disabled.isNull());

    EXPECT_TRUE(normal != disabled) << "the disabled " << GetParam() << " looks like the normal one";
    // A difference of 1 between channels still passes as grey, which leaves room for rounding
    // while drawing; the normal picture has to exceed that same limit.
    EXPECT_LE(colourfulness(disabled), 1) << "the disabled " << GetParam() << " is not grey";
    EXPECT_GT(colourfulness(normal), 1) << "the normal " << GetParam() << " has no colour";
    EXPECT_LT(contrast(disabled), contrast(normal)) << GetParam();
    // The masks have one bit per pixel, so this compares shapes and lets the disabled picture be
    // somewhat more translucent.
    EXPECT_TRUE(disabled.createAlphaMask() == normal.createAlphaMask())
        << "the disabled " << GetParam() << " has another outline";
}

INSTANTIATE_TEST_SUITE_P(ToolBar, DisabledButtonTest, testing::ValuesIn(kToolBarButtons),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
