/*
 * Runs one Transcoder over the listed files in turn, so its buffers serve the whole run; an
 * exception skips that file's progress step and leaves the loop.
 */
#include "conversion/run_sequential.h"

#include "conversion/transcoder.h"
#include "conversion/window_operations.h"

namespace tamblewick {

void SequentialLoop::convertListedFiles(WindowOperations& window, const RunSettings& settings, int count)
{
    Transcoder transcoder;
    for (int index = 0; index < count; ++index) {
        transcoder.transcode(window.fileListItem(index), settings.targetFolderText, settings.quality,
                             window.pictureHolder());
        advanceProgress(window);
    }
}

} // namespace tamblewick
