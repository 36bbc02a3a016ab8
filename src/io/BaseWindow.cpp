/*
 * Keeps the state common to windows (creation, focus, cursor, window state, input handler) and
 * draws an image into the window's frame. PresentImg checks the image, converts it to 8-bit
 * samples if needed, takes the frame from GetFrame, writes its pixels row by row and hands over to
 * Present. Copying a window never carries its state across.
 */
#include "ulm/io/BaseWindow.h"

#include "ulm/Log.h"
#include "ulm/io/img/Img.h"

namespace ulm
{

BaseWindow::BaseWindow()
    : created(false), focused(false), cursorPos(0, 0), cursorVisible(true), cursorConstrained(false),
      state(WindowState::NONE)
{
}

// A copy starts as a fresh window in the default state; nothing is taken from the source.
BaseWindow::BaseWindow(const BaseWindow&) : BaseWindow() {}

// Assignment resets this window's base state instead of copying the other's; self-assignment
// leaves it alone.
BaseWindow& BaseWindow::operator=(const BaseWindow& window)
{
    if (this != &window)
        ResetBase();
    return *this;
}

bool BaseWindow::Poll()
{
    return true;
}

bool BaseWindow::PollNow()
{
    return true;
}

namespace
{

constexpr UInt_32 black = 0xFF000000;

// One 8-bit pixel of 1 to 4 channels as opaque XRGB, its alpha blended over black.
UInt_32 ToXRGB(const Byte* p, UInt_8 channels)
{
    UInt_32 r, g, b, a = 255;
    switch (channels)
    {
    case 1:
        r = g = b = p[0];
        break;
    case 2:
        r = g = b = p[0];
        a = p[1];
        break;
    case 3:
        r = p[0];
        g = p[1];
        b = p[2];
        break;
    // Stands for 4 channels; PresentImg has already refused counts outside 1 to 4.
    default:
        r = p[0];
        g = p[1];
        b = p[2];
        a = p[3];
    }
    if (a != 255)
    {
        // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100.
        // Results stay within 8 bits, so the shifted channels below cannot overlap.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return black | r << 16 | g << 8 | b;
}

} // namespace

bool BaseWindow::PresentImg(const Img& img, ImgFit fit)
{
    const UInt_8 channels = img.GetChannels();
    const UInt_8 depth = img.GetByteDepth();
    const Vec2_u64 res = img.GetResolution();
    if (!img.IsValid() || !res.x || !res.y)
    {
        ULM_LOG(LogType::ERR, 0, "PresentImg", "Image has no pixels to show.");
        return false;
    }
    // Sides beyond 31 bits cannot be placed in any frame; refusing them keeps the placement arithmetic exact.
    if (channels < 1 || channels > 4 || depth < 1 || depth > 4 || res.x > 0x7FFFFFFF || res.y > 0x7FFFFFFF)
    {
        ULM_LOG(LogType::ERR, 1, "PresentImg",
                "Image of " + Str_8::FromNum(res.x) + "x" + Str_8::FromNum(res.y) + " pixels with " +
                    Str_8::FromNum(channels) + " channels of " + Str_8::FromNum(depth) + " bytes cannot be shown.");
        return false;
    }
    // Declared at this level because source may point to it until the last row is drawn. Images
    // with 1-byte samples are read in place.
    Img converted;
    const Img* source = &img;
    if (depth != 1)
    {
        converted = img.GetAs8();
        if (!converted.IsValid())
        {
            ULM_LOG(LogType::ERR, 2, "PresentImg", "Image could not be converted to 8-bit samples.");
            return false;
        }
        source = &converted;
    }

    // Taken only once the image is accepted, so a refused image never touches the frame.
    const WindowFrame frame = GetFrame();
    if (!frame.IsValid())
        return false;

    const SInt_64 frameW = frame.width, frameH = frame.height;
    const SInt_64 imgW = static_cast<SInt_64>(res.x), imgH = static_cast<SInt_64>(res.y);
    SInt_64 drawW = imgW, drawH = imgH;
    if (fit == ImgFit::SCALE)
    {
        // The side whose ratio to the frame is larger fills the frame; the other follows, rounded.
        if (imgW * frameH >= imgH * frameW)
        {
            drawW = frameW;
            drawH = (imgH * frameW + imgW / 2) / imgW;
        }
        else
        {
            drawH = frameH;
            drawW = (imgW * frameH + imgH / 2) / imgH;
        }
        // A very thin image can round to nothing: 10000x1 in an 800-wide frame gives a height of 0
        // and would not show at all.
        drawW = drawW < 1 ? 1 : drawW;
        drawH = drawH < 1 ? 1 : drawH;
    }
    // Centres the image. Both offsets are negative when it is larger than the frame: 1000 columns
    // in 800 give left = -100, so drawing starts at image column 100 and both edges are cropped.
    const SInt_64 left = (frameW - drawW) / 2, top = (frameH - drawH) / 2;
    // The frame columns the image covers.
    const SInt_64 x0 = left < 0 ? 0 : left;
    const SInt_64 x1 = left + drawW > frameW ? frameW : left + drawW;
    const Byte* pixels = *source;
    const UInt_64 rowBytes = static_cast<UInt_64>(imgW) * channels;

    for (SInt_64 y = 0; y < frameH; ++y)
    {
        UInt_32* row = frame.Row(static_cast<UInt_32>(y));
        const SInt_64 iy = y - top;
        if (iy < 0 || iy >= drawH)
        {
            for (SInt_64 x = 0; x < frameW; ++x)
                row[x] = black;
            continue;
        }
        // Picks the source row by rounding down. As iy is below drawH, the result stays below
        // imgH: for 100 rows drawn as 200, iy 199 reads row 99.
        const Byte* imgRow = pixels + static_cast<UInt_64>(iy * imgH / drawH) * rowBytes;
        for (SInt_64 x = 0; x < x0; ++x)
            row[x] = black;
        for (SInt_64 x = x0; x < x1; ++x)
            row[x] = ToXRGB(imgRow + static_cast<UInt_64>((x - left) * imgW / drawW) * channels, channels);
        // With this last strip every pixel of the row has been written, so nothing of the frame's
        // earlier content shows through.
        for (SInt_64 x = x1; x < frameW; ++x)
            row[x] = black;
    }
    return Present();
}

bool BaseWindow::IsCreated() const
{
    return created;
}

bool BaseWindow::HasFocus() const
{
    return focused;
}

Vec2_s32 BaseWindow::GetCursorPos() const
{
    return cursorPos;
}

bool BaseWindow::IsCursorVisible() const
{
    return cursorVisible;
}

bool BaseWindow::IsCursorConstrained() const
{
    return cursorConstrained;
}

WindowState BaseWindow::GetState() const
{
    return state;
}

// Points to a member of the window, so the caller must not delete it or use it after the window is
// gone.
InputHandler* BaseWindow::GetInputHandler()
{
    return &ih;
}

Keyboard* BaseWindow::GetKeyboard() const
{
    // The cast yields null when the handler has no such device or it is of another type, so
    // callers must check.
    return dynamic_cast<Keyboard*>(ih.GetDevice(Keyboard::deviceId));
}

Mouse* BaseWindow::GetMouse() const
{
    return dynamic_cast<Mouse*>(ih.GetDevice(Mouse::deviceId));
}

// Sets the same values as the default constructor; a new field with a default belongs in both.
void BaseWindow::ResetBase()
{
    created = false;
    focused = false;
    cursorPos = Vec2_s32(0, 0);
    cursorVisible = true;
    cursorConstrained = false;
    state = WindowState::NONE;
    ih = InputHandler();
}

} // namespace ulm
