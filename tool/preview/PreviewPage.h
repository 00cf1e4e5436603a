// The preview's page (tool/preview/page.html with preview.js), embedded at build time.
#pragma once

namespace dravelin::tool {

extern const unsigned char kPreviewPage[];
extern const unsigned long kPreviewPageSize;

}  // namespace dravelin::tool
