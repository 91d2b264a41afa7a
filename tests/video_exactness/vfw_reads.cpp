/*
 * Wraps the AVI calls the viewer makes. open_video opens the first video stream of a file;
 * read_frame then opens a frame decoder, fetches one DIB, checks its header against the expected
 * size and copies its padded bottom-up rows into a packed top-down bgr_picture.
 */
#include "vfw_reads.h"

#include <string.h>

PAVISTREAM open_video(const std::string &path, HRESULT *error)
{
    PAVISTREAM stream = NULL;
    *error = AVIStreamOpenFromFileA(&stream, path.c_str(), streamtypeVIDEO, 0, OF_READ, NULL);
    // Any nonzero HRESULT counts as failure, and no stream is returned.
    if (*error != 0)
        return NULL;
    return stream;
}

frame_read read_frame(PAVISTREAM stream, long n, int width, int height)
{
    frame_read read;
    // The service picks the display format; the check below still demands 24-bit.
    PGETFRAME decoder = AVIStreamGetFrameOpen(stream, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT);
    if (decoder == NULL)
        return read;
    const BITMAPINFOHEADER *dib = (const BITMAPINFOHEADER *)AVIStreamGetFrame(decoder, n);
    if (dib != NULL) {
        // DIB rows are padded to 4 bytes: width 321 needs 963 bytes, rounded up to 964.
        size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
        bool fits = dib->biSize == sizeof(BITMAPINFOHEADER) && dib->biBitCount == 24 &&
                    dib->biCompression == BI_RGB && dib->biWidth == width && dib->biHeight == height &&
                    dib->biSizeImage == stride * (size_t)height;
        read.result = fits ? read_ok : read_bad_format;
        if (fits) {
            read.picture.width = width;
            read.picture.height = height;
            read.picture.pixels.resize((size_t)width * height * 3);
            // The pixels follow the header directly; biSize was checked to be exactly a
            // BITMAPINFOHEADER, so no colour table lies between them.
            const uint8_t *rows = (const uint8_t *)dib + dib->biSize;
            for (int y = 0; y < height; y++) // bottom-up rows
                memcpy(&read.picture.pixels[(size_t)y * width * 3], rows + (size_t)(height - 1 - y) * stride,
                       (size_t)width * 3);
        }
    }
    // Closed after every frame, so no decoder state carries over to the next read.
    AVIStreamGetFrameClose(decoder);
    return read;
}
