#pragma once
// The mesh of a half-equirectangular frame: the half z >= 0 of the sphere.
#include "gpu/Mesh.h"

// Keeps the sphere's triangles with no vertex below z = 0, each kept vertex once in order of
// first use, normals zero and u doubled, so that the kept half's texture coordinates span the
// whole frame. Throws gpu::GpuError "Vertex descriptor missing attributes." without
// attribute 0 or 2, and when a layout has no stride or the indices outgrow 16 bits.
gpu::Mesh rebuildHemisphere(const gpu::Mesh& sphere);
