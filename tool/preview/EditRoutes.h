// The preview server's answers for a join: GET /edit (the plan as JSON),
// /edit/transition?index=K&duration=..&ease=..&center=..&reverse=..&quality=..
// (transition K set as the page shows it, then the new plan) and
// /edit/frame?frame=N&downsample=D (output frame N as PNG). Values are read
// by join's own rules; a bad one is a usage Failure whose line says why.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tool/preview/EditSession.h"
#include "tool/preview/PreviewServer.h"

namespace dravelin::tool {

class EditRoutes {
public:
    explicit EditRoutes(EditSession& session) : session_(session) {}

    // The page that shows a join, in place of the picture's.
    static std::string_view Page();
    // Whether path is one of these routes.
    static bool Serves(const std::string& path);
    // Whether the request renders a frame, which the render gate admits.
    static bool Renders(const std::string& path);
    PreviewResponse Answer(const std::string& path,
                           const std::vector<std::pair<std::string, std::string>>& params);

private:
    EditSession& session_;
};

}  // namespace dravelin::tool
