// The viewer's main routine: choose a file, report its video stream, then
// walk its frames in the image window, stepping or continuously.

#include "failure_report.h"
#include "file_chooser.h"
#include "frame_copy.h"
#include "texts.h"
#include "window_title.h"

#include "image_rec.h"
#include "win32.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Largest width or height accepted. A larger stream is refused before the window or the frame
// buffer is made.
static const LONG max_frame_dimension = 32768;

// Decodes frame `frame_no` into the frame buffer. On failure notes why in
// `failures` and leaves the buffer (and so the window) as it was.
static void show_frame(PAVISTREAM pvis, image_rec *img, BYTE *frame_buf, DWORD frame_no, failure_run *failures)
{
    // A decoder is opened for each frame and closed again at the end of this function. Asking for
    // the best display format lets the decoder choose the DIB layout it delivers, so the copy
    // below may still reject it.
    PGETFRAME decoder = AVIStreamGetFrameOpen(pvis, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT);
    if (decoder == NULL) {
        failure_run_add(failures, FAILURE_NO_DECODER, frame_no, 0, 0);
        return;
    }

    // The returned DIB lives in the decoder's memory and is read only before
    // AVIStreamGetFrameClose. A null result counts as a failed decode of this frame.
    const BITMAPINFOHEADER *dib = (const BITMAPINFOHEADER *)AVIStreamGetFrame(decoder, (LONG)frame_no);
    if (dib == NULL) {
        failure_run_add(failures, FAILURE_BAD_FRAME, frame_no, 0, 0);
    } else {
        // The copy and the switch of img->pixels happen under one lock. Another holder of the
        // image lock therefore sees either the previous picture or the complete new one. Before
        // the first good copy, pixels stays null from the memset in main.
        lock_image(img);
        frame_copy_result result =
            copy_frame_to_buffer(dib, frame_buf, img->bih.biWidth, img->bih.biHeight);
        if (result == FRAME_COPIED)
            img->pixels = frame_buf;
        unlock_image(img);
        // Only a good frame ends an open failure run, so a run of frames 4 to 9 is told when frame
        // 10 shows. Any result other than FRAME_COPIED or FRAME_UNSUPPORTED is reported as a bad
        // frame.
        if (result == FRAME_COPIED)
            failure_run_end(failures);
        else if (result == FRAME_UNSUPPORTED)
            failure_run_add(failures, FAILURE_BAD_LAYOUT, frame_no, (unsigned)dib->biBitCount,
                            (unsigned)dib->biCompression);
        else
            failure_run_add(failures, FAILURE_BAD_FRAME, frame_no, 0, 0);
    }
    AVIStreamGetFrameClose(decoder);
}

int main(void)
{
    PAVISTREAM pvis = NULL;
    AVISTREAMINFOA sivi;
    image_rec img00;
    char cbuf[100];

    // Console output must show at once, the closing prompt included.
    setvbuf(stdout, NULL, _IONBF, 0);

    char *path = select_avi_file();
    AVIFileInit();
    // A null path and a failed stream open both end with the open error.
    if (path == NULL || AVIStreamOpenFromFileA(&pvis, path, streamtypeVIDEO, 0, OF_READ, NULL) != 0) {
        printf(TEXT_OPEN_ERROR);
        return 0;
    }

    // The info is zeroed first. If AVIStreamInfoA fills nothing, width and height read 0 and the
    // size check below stops the viewer.
    memset(&sivi, 0, sizeof(sivi));
    AVIStreamInfoA(pvis, &sivi, sizeof(sivi));
    printf(TEXT_STREAM_INFO, (int)sivi.dwRate, (int)sivi.dwScale, (int)sivi.dwLength);

    // Width and height are taken from the rectangle's right and bottom, which equal the size when
    // the rectangle starts at 0,0.
    LONG width = sivi.rcFrame.right;
    LONG height = sivi.rcFrame.bottom;
    // The product is computed in 64 bits, with a negative height counted as 0. It cannot wrap
    // before it is compared with the DWORD limit that biSizeImage must hold.
    uint64_t frame_size = (uint64_t)dib_row_stride(width, 24) * (uint64_t)(height > 0 ? height : 0);
    if (width <= 0 || height <= 0 || width > max_frame_dimension || height > max_frame_dimension ||
        frame_size > 0xFFFFFFFFu) {
        printf(TEXT_BAD_FRAME_SIZE, (int)width, (int)height);
        AVIStreamRelease(pvis);
        return 0;
    }

    printf(TEXT_HOWTO_LINE1);
    printf(TEXT_HOWTO_LINE2);
    printf(TEXT_HOWTO_LINE3);

    // The step key starts step mode and any other key plays continuously. Either message box can
    // change the mode later.
    int step_mode = _getch() == 0x73 ? 1 : 0;

    memset(&img00, 0, sizeof(img00));
    // 40 is sizeof(BITMAPINFOHEADER). biSizeImage takes the frame_size checked above, so the
    // header and the malloc below agree on the byte count.
    img00.bih.biSize = 40;
    img00.bih.biWidth = width;
    img00.bih.biHeight = height;
    img00.bih.biPlanes = 1;
    img00.bih.biBitCount = 24;
    img00.bih.biCompression = BI_RGB;
    img00.bih.biSizeImage = (DWORD)frame_size;
    img00.hinst = (HINSTANCE)GetWindowLongA(NULL, GWL_HINSTANCE);
    img00.x = 100;
    img00.y = 100;

    register_image_class();
    open_image_window(&img00);
    if (img00.hwnd == NULL) {
        printf(TEXT_NO_WINDOW);
        AVIStreamRelease(pvis);
        return 0;
    }

    // The buffer is allocated after the window exists, so a failed allocation must also close that
    // window before returning.
    BYTE *frame_buf = (BYTE *)malloc((size_t)frame_size);
    if (frame_buf == NULL) {
        printf(TEXT_NO_MEMORY, (unsigned)frame_size);
        AVIStreamRelease(pvis);
        SendMessageA(img00.hwnd, WM_CLOSE, 0, 0);
        return 0;
    }

    failure_run failures;
    failure_run_init(&failures);
    for (uint32_t frame_no = 0; frame_no < sivi.dwLength; frame_no++) {
        show_frame(pvis, &img00, frame_buf, frame_no, &failures);

        // The title advances even when the frame failed, while the window keeps the last picture
        // that copied.
        format_window_title(cbuf, sizeof(cbuf), path, frame_no, sivi.dwLength);
        SetWindowTextA(img00.hwnd, cbuf);
        InvalidateRect(img00.hwnd, NULL, FALSE);

        if (step_mode) {
            failure_run_end(&failures);  // told before the user is asked
            int answer = MessageBoxA(NULL, TEXT_STEP_BOX, TEXT_STEP_CAPTION, MB_YESNOCANCEL);
            // No goes one frame back, done on the unsigned frame_no before the loop's increment.
            // At frame 5 it is set to 3 and the increment shows 4. At frame 0 it wraps to
            // 0xFFFFFFFF and the increment brings it back to 0. Yes moves on; Cancel switches to
            // continuous play.
            if (answer == IDNO)
                frame_no = frame_no == 0 ? frame_no - 1 : frame_no - 2; // frame 0 shows again
            else if (answer == IDCANCEL)
                step_mode = 0;
        } else if (_kbhit()) {
            // The key is read away so _kbhit does not report it again on the next frame.
            _getch();
            failure_run_end(&failures);
            int answer = MessageBoxA(NULL, TEXT_INTERRUPT_BOX, TEXT_INTERRUPT_CAPTION, MB_YESNOCANCEL);
            // Yes stops the walk, No resumes continuous play, and Cancel switches to stepping from
            // the next frame.
            if (answer == IDYES)
                break;
            if (answer == IDCANCEL)
                step_mode = 1;
        }
    }

    // This is also reached after a break, so a run still open is told before the closing prompt.
    failure_run_end(&failures);
    AVIStreamRelease(pvis);
    printf(TEXT_CLOSING_PROMPT);
    _getch();
    // frame_buf is freed only after the window is sent WM_CLOSE, since img00.pixels may point into
    // it.
    SendMessageA(img00.hwnd, WM_CLOSE, 0, 0);
    free(frame_buf);
    return 0;
}
