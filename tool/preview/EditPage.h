// The page of a join's preview (tool/preview/edit.html with preview.js), embedded at
// build time.
#pragma once

namespace dravelin::tool {

extern const unsigned char kEditPage[];
extern const unsigned long kEditPageSize;

}  // namespace dravelin::tool
