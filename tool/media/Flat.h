// ffprobe's flat output (-of flat), read into its sections.
#pragma once

#include <map>
#include <string>

namespace dravelin::tool {

// A section's fields by their keys after its prefix ("width",
// "side_data_list.side_data.0.side_data_type"), their values unquoted.
using FlatFields = std::map<std::string, std::string>;

struct FlatOutput {
    std::map<int, FlatFields> streams;  // in order: by index, where ffprobe shows them all
    std::map<int, FlatFields> frames;   // in the order ffprobe read them
    FlatFields format;
};

// "streams.stream.3.width=96", "frames.frame.0.stream_index=0" and
// "format.duration=\"2.0\"": lines of other sections, and of an index that
// is not a number, are left out.
FlatOutput ReadFlat(const std::string& text);

// The value of key, or empty.
std::string FieldOf(const FlatFields& fields, const std::string& key);

// The side data of a section ("side_data_list.side_data.K.field"), each
// piece's fields by K.
std::map<int, FlatFields> SideDataOf(const FlatFields& fields);

}  // namespace dravelin::tool
