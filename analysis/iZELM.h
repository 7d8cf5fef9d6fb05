#pragma once
// The ZELM metrics of a stereo or immersive analysis: one per eye, and for rendered
// viewports one per eye and location, so that every stream of frames keeps its own temporal
// state; and the averages of the per-location results into one result per eye.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ZELMBlockiness.h"
#include "gpu/Device.h"
#include "gpu/Library.h"
#include "input/StereoLayout.h"
#include "input/TransferCharacteristics.h"
#include "input/ViewportRender.h"

class iZELM {
public:
    // Every metric gets (device, library, width, height, transferCharacteristics, framerate);
    // the per-location metrics exist only for a projection other than rectilinear.
    iZELM(gpu::DevicePtr device, gpu::LibraryPtr library, int64_t width, int64_t height,
          TransferCharacteristics transferCharacteristics, Projection projection,
          const std::vector<std::string>& locations, double framerate);

    // Scores each location with the left-eye metrics and returns the average twice. The
    // textures are converted to HLG in place. Throws std::out_of_range for a location that
    // has no metric or texture.
    std::pair<ZELMFrameResult, ZELMFrameResult> aggregateMonoScores(const std::vector<std::string>& locations,
                                                                    const ViewportTextures& test,
                                                                    const ViewportTextures& reference);
    // (left, right): each eye's average over the locations, never mixing the eyes.
    std::pair<ZELMFrameResult, ZELMFrameResult> aggregateStereoScores(const std::vector<std::string>& locations,
                                                                      const ViewportTextures& leftTest,
                                                                      const ViewportTextures& leftReference,
                                                                      const ViewportTextures& rightTest,
                                                                      const ViewportTextures& rightReference);

    // The same, for callers that draw one location at a time: `views` gives a location's
    // textures (mono: the left pair only; converted in place), which need to last only until
    // the next call.
    struct LocationViews {
        gpu::Texture* leftTest = nullptr;
        gpu::Texture* leftReference = nullptr;
        gpu::Texture* rightTest = nullptr;
        gpu::Texture* rightReference = nullptr;
    };
    using ViewsOfLocation = std::function<LocationViews(const std::string&)>;
    std::pair<ZELMFrameResult, ZELMFrameResult> aggregateMonoScores(const std::vector<std::string>& locations,
                                                                    const ViewsOfLocation& views);
    std::pair<ZELMFrameResult, ZELMFrameResult> aggregateStereoScores(const std::vector<std::string>& locations,
                                                                      const ViewsOfLocation& views);
    ZELMBlockiness& leftZELM() { return *leftZELM_; }
    ZELMBlockiness& rightZELM() { return *rightZELM_; }
    const std::map<std::string, std::unique_ptr<ZELMBlockiness>>& leftZELMs() const { return leftZELMs_; }
    const std::map<std::string, std::unique_ptr<ZELMBlockiness>>& rightZELMs() const { return rightZELMs_; }

private:
    gpu::DevicePtr device_;
    gpu::LibraryPtr library_;
    gpu::CommandQueuePtr commandQueue_;
    std::unique_ptr<ZELMBlockiness> leftZELM_;
    std::unique_ptr<ZELMBlockiness> rightZELM_;
    std::map<std::string, std::unique_ptr<ZELMBlockiness>> leftZELMs_;
    std::map<std::string, std::unique_ptr<ZELMBlockiness>> rightZELMs_;
};
