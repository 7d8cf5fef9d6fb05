/*
 * Declares the registration object whose constructor records one render function entry, and the
 * macros that define one at file scope.
 */
#pragma once
// Vertex and fragment functions register with ZELM_VERTEX_FUNCTION / ZELM_FRAGMENT_FUNCTION;
// zelmRenderFunctionTable() hands the table to the layer.
#include "gpu/RenderAbi.h"

namespace kernels {

struct RenderFunctionRegistration {
    explicit RenderFunctionRegistration(const gpu::RenderFunctionEntry& entry);
};

} // namespace kernels

#define ZELM_RENDER_CONCAT2(a, b) a##b
#define ZELM_RENDER_CONCAT(a, b) ZELM_RENDER_CONCAT2(a, b)
// Of the four slots after the varying count, the vertex macro fills the first two and the fragment
// macro the last two, leaving the other pair null; names end in __LINE__, so two registrations on
// one line would clash.
#define ZELM_VERTEX_FUNCTION(name, varyings, entry, check)                                             \
    static const ::kernels::RenderFunctionRegistration ZELM_RENDER_CONCAT(renderRegistration_, __LINE__)( \
        ::gpu::RenderFunctionEntry{name, ::gpu::RenderFunctionType::vertex, varyings, entry, check, nullptr, nullptr})
#define ZELM_FRAGMENT_FUNCTION(name, varyings, entry, check)                                           \
    static const ::kernels::RenderFunctionRegistration ZELM_RENDER_CONCAT(renderRegistration_, __LINE__)( \
        ::gpu::RenderFunctionEntry{name, ::gpu::RenderFunctionType::fragment, varyings, nullptr, nullptr, entry, check})
