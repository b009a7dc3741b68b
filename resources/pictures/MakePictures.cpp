// Draws the program's own pictures: "Background" (the panel behind the pad
// matrix), "Pads64" (64 pad frames stacked from the top, frame = state x 16 +
// pad, states dark, lit, selected, lit and selected; frames 12 to 15 of each
// group blank) and the program icon, which is also written as a C++ source so
// that the program carries it inside.
//
//   kd_make_pictures <bitmap folder> <icon source file>
//
// The cell size fits the main form: the matrix starts 64 pixels down the
// form and ends above its lower buttons, with 5 pixels of margin and 10 of
// spacing around 4 x 3 cells.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "BmpWriter.h"

namespace {

using pictures::CPicture;

constexpr int kCell = 44;
constexpr int kColumns = 4;
constexpr int kRows = 3;
constexpr int kMargin = 5;
constexpr int kSpacing = 10;
constexpr int kBackgroundWidth = 2 * kMargin + kColumns * kCell + (kColumns - 1) * kSpacing;
constexpr int kBackgroundHeight = 2 * kMargin + kRows * kCell + (kRows - 1) * kSpacing;
constexpr int kIconSize = 48;

constexpr std::uint32_t kPanel = 0x1C1E22;

struct CColour {
    double r, g, b;
};

CColour Unpack(std::uint32_t p) {
    return {static_cast<double>((p >> 16) & 0xFF), static_cast<double>((p >> 8) & 0xFF),
            static_cast<double>(p & 0xFF)};
}

std::uint32_t Pack(const CColour& c) {
    auto channel = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

CColour Mix(const CColour& a, const CColour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Coverage (0 to 1) of a pixel by a rounded rectangle, sampled 4 x 4.
double RoundedCoverage(int px, int py, double left, double top, double right, double bottom,
                       double radius) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const double x = px + (sx + 0.5) / 4.0;
            const double y = py + (sy + 0.5) / 4.0;
            if (x < left || x > right || y < top || y > bottom)
                continue;
            const double cx = std::clamp(x, left + radius, right - radius);
            const double cy = std::clamp(y, top + radius, bottom - radius);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                ++inside;
        }
    }
    return inside / 16.0;
}

// Paints a rounded rectangle over the picture, the colour given per pixel.
template <class F>
void FillRounded(CPicture& picture, int ox, int oy, double left, double top, double right,
                 double bottom, double radius, F colourAt) {
    for (int y = static_cast<int>(top); y < static_cast<int>(std::ceil(bottom)); ++y) {
        for (int x = static_cast<int>(left); x < static_cast<int>(std::ceil(right)); ++x) {
            const double coverage = RoundedCoverage(x, y, left, top, right, bottom, radius);
            if (coverage <= 0.0)
                continue;
            std::uint32_t& pixel = picture.At(ox + x, oy + y);
            pixel = Pack(Mix(Unpack(pixel), colourAt(x, y), coverage));
        }
    }
}

// Digits 0 to 9 in a 3 x 5 pixel font, rows from the top, bit 2 leftmost.
const unsigned char kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void DrawNumber(CPicture& picture, int x, int y, int number, std::uint32_t colour) {
    const std::string text = std::to_string(number);
    for (char c : text) {
        const unsigned char* rows = kDigits[c - '0'];
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
                if (rows[row] & (4 >> column))
                    picture.At(x + column, y + row) = colour;
        x += 4;
    }
}

// One pad in its cell at (ox, oy) of the picture.
void DrawPad(CPicture& picture, int ox, int oy, int pad, bool lit, bool selected) {
    const double size = kCell;
    // Selection ring around the whole cell.
    if (selected) {
        FillRounded(picture, ox, oy, 0, 0, size, size, 9,
                    [](int, int) { return Unpack(0x3CC8FF); });
        FillRounded(picture, ox, oy, 2.5, 2.5, size - 2.5, size - 2.5, 7,
                    [](int, int) { return Unpack(kPanel); });
    }
    // The pad's rim, then its face with a soft vertical light.
    FillRounded(picture, ox, oy, 4, 4, size - 4, size - 4, 6,
                [](int, int) { return Unpack(0x0E0F11); });
    const CColour top = lit ? Unpack(0xFFB347) : Unpack(0x4A4E55);
    const CColour bottom = lit ? Unpack(0xF06A0A) : Unpack(0x30333A);
    const CColour centre = lit ? Unpack(0xFFE0A0) : Unpack(0x555A62);
    FillRounded(picture, ox, oy, 5, 5, size - 5, size - 5, 5, [&](int x, int y) {
        const double t = (y - 5.0) / (size - 10.0);
        CColour c = Mix(top, bottom, t);
        const double dx = (x + 0.5 - size / 2) / (size / 2);
        const double dy = (y + 0.5 - size / 2) / (size / 2);
        const double glow = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy) * 1.6);
        return Mix(c, centre, glow * (lit ? 0.8 : 0.35));
    });
    DrawNumber(picture, ox + 8, oy + 8, pad + 1, lit ? 0x5A2A00 : 0xB8BEC8);
}

CPicture MakePads() {
    CPicture picture(kCell, kCell * 64, kPanel);
    for (int state = 0; state < 4; ++state) {
        for (int pad = 0; pad < kColumns * kRows; ++pad) {
            const int frame = state * 16 + pad;
            DrawPad(picture, 0, frame * kCell, pad, (state & 1) != 0, (state & 2) != 0);
        }
    }
    return picture;
}

CPicture MakeBackground() {
    // Square outside, so that no corner shows a colour of its own on any window.
    CPicture picture(kBackgroundWidth, kBackgroundHeight, 0x000000);
    FillRounded(picture, 0, 0, 0, 0, kBackgroundWidth, kBackgroundHeight, 0, [](int, int y) {
        return Mix(Unpack(0x2A2D33), Unpack(0x17191C), y / double(kBackgroundHeight));
    });
    FillRounded(picture, 0, 0, 2, 2, kBackgroundWidth - 2, kBackgroundHeight - 2, 5,
                [](int, int) { return Unpack(kPanel); });
    return picture;
}

CPicture MakeIcon() {
    CPicture picture(kIconSize, kIconSize, 0xFFFFFF);
    FillRounded(picture, 0, 0, 1, 1, kIconSize - 1, kIconSize - 1, 8,
                [](int, int) { return Unpack(0x202328); });
    const int cell = 8, gap = 3;
    const int left = (kIconSize - (kColumns * cell + (kColumns - 1) * gap)) / 2;
    const int topEdge = (kIconSize - (kRows * cell + (kRows - 1) * gap)) / 2;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const bool lit = (row * kColumns + column) % 5 == 1;
            const double x = left + column * (cell + gap);
            const double y = topEdge + row * (cell + gap);
            FillRounded(picture, 0, 0, x, y, x + cell, y + cell, 2,
                        [lit](int, int) { return Unpack(lit ? 0xFF9A2E : 0x5A5F68); });
        }
    }
    return picture;
}

bool WriteIconSource(const std::string& path, const CPicture& icon) {
    const std::vector<std::uint8_t> bytes = pictures::EncodeBmp(icon);
    std::ofstream out(path, std::ios::trunc);
    out << "// Generated by kd_make_pictures: the program icon as a BMP file.\n"
           "#include <cstddef>\n\nnamespace resources {\n\n"
           "extern const unsigned char kIcon128[];\nextern const std::size_t kIcon128Size;\n"
           "const unsigned char kIcon128[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ",";
    out << "\n};\nconst std::size_t kIcon128Size = sizeof kIcon128;\n\n}  // namespace resources\n";
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bitmap folder> <icon source file>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = pictures::WriteBmp(folder + "/Background.bmp", MakeBackground()) &&
                    pictures::WriteBmp(folder + "/Pads64.bmp", MakePads()) &&
                    WriteIconSource(argv[2], MakeIcon());
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the pictures\n", argv[0]);
        return 1;
    }
    return 0;
}
