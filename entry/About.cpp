/*
 * Composes the about text in a local buffer and copies it to return_msg last, because the message
 * already there becomes the end of the new text.
 */
#include "entry/About.h"

#include "entry/Identity.h"

namespace dravelin {

namespace {

constexpr char kFormat[] = "%s\r%s, v%d.%d  (%s)\r%s%s";

constexpr int kMaxOld = PF_MAX_EFFECT_MSG_LEN;
constexpr int kBufferSize = 512 + kMaxOld + 1;

}  // namespace

PF_Err WriteAboutText(const PF_InData* in_data, PF_OutData* out_data) {
    // The host may leave return_msg unterminated: take at most 255 bytes.
    char old[kMaxOld + 1];
    int n = 0;
    while (n < kMaxOld && out_data->return_msg[n] != '\0') {
        old[n] = out_data->return_msg[n];
        ++n;
    }
    old[n] = '\0';

    char buffer[kBufferSize];
    in_data->utils->ansi.sprintf(buffer, kFormat, identity::kFamily, identity::kName,
                                 identity::kMajorVersion, identity::kMinorVersion,
                                 identity::kPlatform, identity::kNotice, old);
    // Cuts the text to what return_msg can hold before the copy.
    buffer[PF_MAX_EFFECT_MSG_LEN] = '\0';
    // Passed as an argument, so percent signs in the text are not read as formats.
    in_data->utils->ansi.sprintf(out_data->return_msg, "%s", buffer);
    return PF_Err_NONE;
}

}  // namespace dravelin
