#include "conversion/jpeg/jpeg_settings.h"

#include <stdexcept>

namespace tamblewick {

void applyPictureSettings(jpeg_compress_struct& cinfo, int quality)
{
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, quality, TRUE);

    // A band's coefficients equal those of the same rows in the whole picture only without
    // smoothing, which reads the rows around each one; its entropy-coded segment joins the others
    // only when the scan has no restart markers and the Huffman tables do not follow the content.
    if (cinfo.smoothing_factor != 0 || cinfo.restart_interval != 0 || cinfo.restart_in_rows != 0
        || cinfo.optimize_coding)
        throw std::logic_error("the JPEG settings do not let a picture be encoded in bands");
}

} // namespace tamblewick
