// The three depths a host's pixels come in.
#pragma once

namespace minihost {

enum class Depth { k8, k16, kFloat };

}  // namespace minihost
