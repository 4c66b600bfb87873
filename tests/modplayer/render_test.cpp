// The library's render-on-request mode, as a capture uses it: no device is
// opened (SDL is given an audio driver that does not exist, so any attempt
// would make Init fail), the sound comes out of BASSMOD_Render exactly as
// libxmp renders it, in chunks of any size, and syncs run on the caller's
// thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "mod_builder.h"
#include "player_harness.h"

namespace {

// Each test loads the library afresh; the two render-mode entry points are looked up by name
// beside the Api table.
class RenderOnRequest : public ::testing::Test {
  protected:
    std::vector<uint8_t> module = modbuild::test_module().bytes();
    std::unique_ptr<support::Api> api;
    decltype(&::BASSMOD_SetRenderOnRequest) SetRenderOnRequest = nullptr;
    decltype(&::BASSMOD_Render) Render = nullptr;

    void SetUp() override {
        // Must be set before Init runs, so that any attempt to open a device fails instead of
        // finding a real driver.
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        api = std::make_unique<support::Api>(BASSMOD_LIBRARY_PATH);
        SetRenderOnRequest = reinterpret_cast<decltype(SetRenderOnRequest)>(
            dlsym(api->handle, "BASSMOD_SetRenderOnRequest"));
        Render = reinterpret_cast<decltype(Render)>(dlsym(api->handle, "BASSMOD_Render"));
        ASSERT_NE(SetRenderOnRequest, nullptr);
        ASSERT_NE(Render, nullptr);
    }
    void TearDown() override {
        // Free runs before the Api is reset, so the library shuts down while it is still loaded.
        api->BASSMOD_Free();
        api.reset();
    }
    void InitAndLoad(DWORD flags) {
        // The mode is turned on before Init, because once the library is initialised the call
        // fails with BASSMOD_ERROR_ALREADY.
        ASSERT_TRUE(SetRenderOnRequest(1)) << api->BASSMOD_ErrorGetCode();
        ASSERT_TRUE(api->BASSMOD_Init(-1, 44100, 0)) << api->BASSMOD_ErrorGetCode();
        ASSERT_TRUE(api->BASSMOD_MusicLoad(1, module.data(), 0, DWORD(module.size()), flags))
            << api->BASSMOD_ErrorGetCode();
    }
};

TEST_F(RenderOnRequest, InitOpensNoDeviceAndTheRenderIsLibxmpsInChunksOfAnySize) {
    InitAndLoad(0);
    const auto reference = support::ReferenceRender(module, 1);
    // Filled with 1s, so a Render that wrote nothing would not pass as silence.
    std::vector<int16_t> silence(64, 1);
    ASSERT_TRUE(Render(silence.data(), 32));
    EXPECT_EQ(silence, std::vector<int16_t>(64, 0)) << "silence before the music plays";
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    // Ticks of 705 and 706 frames, and sizes that cut libxmp's frames anywhere.
    const size_t chunks[] = {705, 706, 1, 7, 4096, 705, 706, 333, 2};
    std::vector<int16_t> got;
    // Chunks cycle until the output covers the reference; the overshoot is trimmed afterwards.
    for (size_t i = 0; got.size() < reference.size(); ++i) {
        const size_t n = chunks[i % std::size(chunks)];
        std::vector<int16_t> chunk(n * 2);
        ASSERT_TRUE(Render(chunk.data(), DWORD(n))) << api->BASSMOD_ErrorGetCode();
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    got.resize(reference.size());
    // ASSERT stops at the first mismatch and reports its index, rather than printing one failure
    // per sample.
    for (size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(got[i], reference[i]) << "sample " << i;
}

TEST_F(RenderOnRequest, EveryWrongStateHasItsError) {
    int16_t buffer[16] = {};
    EXPECT_FALSE(Render(buffer, 8)) << "before Init";
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), DWORD(BASSMOD_ERROR_INIT));
    InitAndLoad(0);
    EXPECT_FALSE(SetRenderOnRequest(0)) << "while initialised";
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), DWORD(BASSMOD_ERROR_ALREADY));
    EXPECT_FALSE(Render(nullptr, 8));
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), DWORD(BASSMOD_ERROR_ILLPARAM));
    // Zero frames is a valid request even though nothing is written.
    EXPECT_TRUE(Render(buffer, 0));
    api->BASSMOD_Free();
    EXPECT_FALSE(Render(buffer, 8)) << "after Free";
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), DWORD(BASSMOD_ERROR_INIT));
    // The mode holds for the next Init until it is turned off.
    EXPECT_TRUE(api->BASSMOD_Init(-1, 22050, BASSMOD_DEVICE_MONO));
    api->BASSMOD_Free();
    EXPECT_TRUE(SetRenderOnRequest(0));
    EXPECT_FALSE(Render(buffer, 8)) << "rendering with the mode turned off";
}

// Carries state into the sync procedure through its user pointer. nestedRender starts at 1, so the
// final check also fails if the procedure never ran.
struct SyncSeen {
    decltype(&::BASSMOD_Render) render = nullptr;
    std::thread::id thread;
    int calls = 0;
    BOOL nestedRender = 1;
};

TEST_F(RenderOnRequest, SyncsRunOnTheCallersThreadAndCannotRenderThemselves) {
    InitAndLoad(BASSMOD_MUSIC_LOOP);
    SyncSeen seen;
    seen.render = Render;
    // The lambda captures nothing, so it converts to the plain function pointer the sync API
    // takes.
    auto proc = [](HSYNC, DWORD, void* user) {
        auto* s = static_cast<SyncSeen*>(user);
        s->thread = std::this_thread::get_id();
        ++s->calls;
        int16_t b[4];
        s->nestedRender = s->render(b, 2);
    };
    ASSERT_NE(api->BASSMOD_MusicSetSync(BASSMOD_SYNC_END, 0, proc, &seen), 0u);
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    const size_t pass = support::ReferenceRender(module, 1).size() / 2;
    std::vector<int16_t> chunk(2 * 1000);
    // Renders in 1000-frame chunks until at least 1000 frames past one pass. For a 1.92 s pass of
    // 84672 frames, that is 86 chunks (86000 frames): far enough to cross the end of the first
    // pass, and short of a second one.
    for (size_t done = 0; done < pass + 1000; done += 1000) ASSERT_TRUE(Render(chunk.data(), 1000));
    EXPECT_EQ(seen.calls, 1) << "one pass ended";
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    EXPECT_FALSE(seen.nestedRender) << "a sync procedure rendered";
}

}  // namespace
