/*
 * Decodes one JPEG with TurboJPEG into packed four-byte pixels, using a decoder handle that lives
 * for one call and is destroyed on every return path.
 */
#include "vnc/rfb/jpeg.hpp"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <memory>
#include <new>

namespace quorv::vnc::rfb {

namespace {
struct TjFree {
    void operator()(void* handle) const { tjDestroy(static_cast<tjhandle>(handle)); }
};
}  // namespace

Result<Bytes> decode_jpeg_rect(std::uint16_t width, std::uint16_t height, ByteView jpeg) {
    std::unique_ptr<void, TjFree> tj(tjInitDecompress());
    if (!tj) return make_error("the JPEG decoder cannot start");
    int image_width = 0;
    int image_height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (jpeg.empty() ||
        tjDecompressHeader3(tj.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &image_width,
                            &image_height, &subsampling, &colorspace) != 0 ||
        image_width <= 0 || image_height <= 0)
        return make_error("no dimensions");
    // This has to precede the decoding: tjDecompress2 would scale a larger image down to the size
    // asked for instead of reporting the mismatch.
    if (image_width != width || image_height != height)
        return make_error(
            fmt::format("{}x{} image for a {}x{} rectangle", image_width, image_height, width, height));
    Bytes pixels;
    try {
        // Starting from size_t keeps the product out of int, which 65535 x 65535 x 4 would
        // overflow.
        pixels.resize(std::size_t{width} * height * 4);
    } catch (const std::bad_alloc&) {
        return make_error("no memory for the image");
    }
    // The pitch of width * 4 leaves no padding between rows. The error text is read while the
    // handle still exists.
    if (tjDecompress2(tj.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(), width,
                      width * 4, height, TJPF_RGBA, TJFLAG_NOREALLOC) != 0)
        return make_error(tjGetErrorStr2(tj.get()));
    return pixels;
}

}  // namespace quorv::vnc::rfb
