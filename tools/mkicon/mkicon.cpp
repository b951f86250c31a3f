// SPDX-License-Identifier: MIT
// Draws the application icon and writes it as an .ico file with 32-bit
// images (with alpha) of 256 (PNG), 128, 64, 48, 32 and 16 pixels, and, given a
// folder, as one PNG per size (NAME-SIZE.png) for desktop icon themes.
//     mkicon mainicon.ico [PNG-FOLDER NAME]
//
// The artwork: on a blue rounded square, a faint window standing behind a
// white one -- the copy that stays in front.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Distance from p to a rounded box (negative inside).
double RoundBox(double px, double py, double cx, double cy, double hw, double hh, double radius)
{
    const double qx = std::fabs(px - cx) - hw + radius, qy = std::fabs(py - cy) - hh + radius;
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

void Over(Rgba& dst, double r, double g, double b, double a)
{
    const double out = a + dst.a * (1 - a);
    if (out <= 0) return;
    dst.r = (r * a + dst.r * dst.a * (1 - a)) / out;
    dst.g = (g * a + dst.g * dst.a * (1 - a)) / out;
    dst.b = (b * a + dst.b * dst.a * (1 - a)) / out;
    dst.a = out;
}

// Colour of one sample in the unit square.
Rgba Sample(double x, double y)
{
    Rgba c;
    if (RoundBox(x, y, 0.5, 0.5, 0.47, 0.47, 0.16) <= 0) {
        const double t = (x + y) / 2;
        Over(c, 0.10 + 0.10 * t, 0.45 - 0.15 * t, 0.85 - 0.20 * t, 1.0);
    }
    auto window = [&](double cx, double cy, double alpha) {
        if (RoundBox(x, y, cx, cy, 0.22, 0.17, 0.04) <= 0) {
            const bool titleBar = y < cy - 0.17 + 0.09;
            if (titleBar)
                Over(c, 0.95, 0.75, 0.20, alpha);
            else
                Over(c, 1.0, 1.0, 1.0, alpha);
        }
    };
    window(0.40, 0.38, 0.35);
    window(0.58, 0.60, 1.0);
    return c;
}

std::vector<std::uint8_t> DrawBgra(int size)
{
    // 4x4 samples a pixel smooth the edges at every size.
    constexpr int kSub = 4;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    Rgba s = Sample((px + (sx + 0.5) / kSub) / size, (py + (sy + 0.5) / kSub) / size);
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            std::uint8_t* p = &bgra[(static_cast<std::size_t>(py) * size + px) * 4];
            const double n = kSub * kSub;
            auto channel = [&](double premultiplied) {
                return static_cast<std::uint8_t>(
                    std::lround(std::clamp(a > 0 ? premultiplied / a : 0.0, 0.0, 1.0) * 255));
            };
            p[0] = channel(b);
            p[1] = channel(g);
            p[2] = channel(r);
            p[3] = static_cast<std::uint8_t>(std::lround(a / n * 255));
        }
    }
    return bgra;
}

void Put16(std::string& out, unsigned v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A 32-bit DIB as icons store it: bottom-up, twice the height, then an
// all-zero AND mask (the alpha channel decides).
std::string IconImage(int size)
{
    const std::vector<std::uint8_t> bgra = DrawBgra(size);
    const std::uint32_t maskRow = static_cast<std::uint32_t>(((size + 31) / 32) * 4);
    std::string out;
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(size));
    Put32(out, static_cast<std::uint32_t>(size * 2));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(size * size * 4) + maskRow * static_cast<std::uint32_t>(size));
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    for (int row = size - 1; row >= 0; --row)
        out.append(reinterpret_cast<const char*>(&bgra[static_cast<std::size_t>(row) * size * 4]),
                   static_cast<std::size_t>(size) * 4);
    out.append(maskRow * static_cast<std::size_t>(size), '\0');
    return out;
}

// RGBA, 8 bits a channel, compressed by libpng: stored blocks would make the
// 256 px image a quarter of a megabyte.
std::string Png(int size)
{
    const std::vector<std::uint8_t> bgra = DrawBgra(size);
    std::vector<std::uint8_t> rgba(bgra.size());
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "mkicon: %s\n", image.message);
        return {};
    }
    std::string png(bytes, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &bytes, 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "mkicon: %s\n", image.message);
        return {};
    }
    png.resize(bytes);
    return png;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) std::fprintf(stderr, "mkicon: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: mkicon OUTPUT.ico [PNG-FOLDER NAME]\n");
        return 2;
    }
    const int sizes[] = {256, 128, 64, 48, 32, 16};
    std::vector<std::string> images;
    // The 256 px image as PNG, as Windows has read it since Vista: a DIB of
    // that size is a quarter of a megabyte, in every executable.
    for (int s : sizes) images.push_back(s == 256 ? Png(s) : IconImage(s));
    for (const std::string& image : images)
        if (image.empty()) return 1;

    std::string out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
        out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<std::uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) out += image;

    if (!WriteFile(argv[1], out)) return 1;
    if (argc == 4)
        for (int s : sizes)
            if (const std::string png = Png(s);
                png.empty() || !WriteFile(std::string(argv[2]) + "/" + argv[3] + "-" + std::to_string(s) + ".png", png))
                return 1;
    return 0;
}
