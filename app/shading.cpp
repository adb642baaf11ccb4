// The shaded views' textures: the height ramp and the light map, combined by
// multitexture with coordinates the GL generates (shading.h).
#include "app/shading.h"

#include <cstdio>
#include <cstdlib>

#include "platform/gl.h"
#include "platform/platform.h"
#include "terrain_build/fine.h"
#include "terrain_build/terrain.h"

bool shading_contours = false;

namespace {

constexpr GLenum TEXTURE0 = 0x84C0, TEXTURE1 = 0x84C1, CLAMP_TO_EDGE = 0x812F;

// The sun, the textures and the multitexture entry point; the light map is
// made once (tried), or again after a new sun.
struct Shading {
    SunAngles sun;
    GLuint ramps[2] = {};  // without, with contour lines
    GLuint light_texture = 0;
    ShadingLight light = {};
    bool tried = false;
    void (*active_texture)(GLenum) = nullptr;
};
Shading shading;

GLuint make_ramp(bool contours)
{
    struct Stop {
        float at, r, g, b;
    };
    static const Stop stops[] = {{0.00f, 0.16f, 0.30f, 0.18f}, {0.25f, 0.30f, 0.48f, 0.20f},
                                 {0.50f, 0.52f, 0.50f, 0.28f}, {0.70f, 0.50f, 0.40f, 0.30f},
                                 {0.85f, 0.58f, 0.56f, 0.54f}, {1.00f, 0.92f, 0.92f, 0.94f}};
    GLubyte texels[256][3];
    for (int i = 0; i < 256; i++) {
        const float t = i / 255.0f;
        int s = 0;
        while (s + 2 < 6 && t > stops[s + 1].at) s++;
        const Stop &a = stops[s], &b = stops[s + 1];
        const float f = (t - a.at) / (b.at - a.at);
        const float shade = contours && i % 16 == 0 ? 0.6f : 1.0f;
        texels[i][0] = (GLubyte)(255.0f * shade * (a.r + f * (b.r - a.r)));
        texels[i][1] = (GLubyte)(255.0f * shade * (a.g + f * (b.g - a.g)));
        texels[i][2] = (GLubyte)(255.0f * shade * (a.b + f * (b.b - a.b)));
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_1D, name);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gluBuild1DMipmaps(GL_TEXTURE_1D, GL_RGB, 256, GL_RGB, GL_UNSIGNED_BYTE, texels);
    return name;
}

// The largest square luminance texture the driver takes, by its own limit
// and its proxy (which also counts the memory it has).
uint32_t largest_texture()
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    uint32_t size = 1;
    while ((int64_t)size * 2 <= limit) size *= 2;
    for (; size > 64; size /= 2) {
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_LUMINANCE8, (GLsizei)size, (GLsizei)size, 0,
                     GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
        GLint width = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        if (width == (GLint)size) break;
    }
    return size;
}

// The light map of the installed hierarchy, byte or fine: its heights
// rebuilt from the records, then the map.
int32_t light_map_of_terrain(uint32_t largest, LightMap* map)
{
    float sun[3];
    sun_direction(shading.sun, sun);
    if (fine_vertices) {
        uint32_t* fine = fine_height_grid();
        const int32_t built =
            fine ? lightmap_build_fine(fine, terrain_side, sun, largest, map) : -1;
        free(fine);
        return built;
    }
    uint8_t* heights = terrain_height_grid();
    const int32_t built = heights ? lightmap_build(heights, terrain_side, sun, largest, map) : -1;
    free(heights);
    return built;
}

void make_light_map()
{
    shading.tried = true;
    if (!has_extension("GL_ARB_multitexture")) {
        fprintf(stderr, "flythrough: no GL_ARB_multitexture: the shaded views are unlit\n");
        return;
    }
    GLint units = 0;
    glGetIntegerv(0x84E2 /* GL_MAX_TEXTURE_UNITS_ARB */, &units);
    shading.active_texture = (void (*)(GLenum))gl_entry_point("glActiveTextureARB");
    if (units < 2 || !shading.active_texture) {
        fprintf(stderr, "flythrough: fewer than two texture units: the shaded views are unlit\n");
        shading.active_texture = nullptr;
        return;
    }
    LightMap map;
    const uint32_t largest = largest_texture();
    const int32_t built = light_map_of_terrain(largest, &map);
    if (built != 0) {
        fprintf(stderr, "flythrough: no light map could be made: the shaded views are unlit\n");
        shading.active_texture = nullptr;
        return;
    }
    if (map.factor > 1)
        fprintf(stderr,
                "flythrough: the light map is reduced to %u x %u (%u x %u grid points a texel): "
                "the driver's largest texture is %u\n",
                map.size, map.size, map.factor, map.factor, largest);
    glGenTextures(1, &shading.light_texture);
    glBindTexture(GL_TEXTURE_2D, shading.light_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The far ground needs the smaller levels, made here: the driver's own
    // (GL_GENERATE_MIPMAP) takes Mesa's software path about 110 ms at 2048.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t size = map.size, n = 0;; size /= 2, n++) {
        glTexImage2D(GL_TEXTURE_2D, (GLint)n, GL_LUMINANCE8, (GLsizei)size, (GLsizei)size, 0,
                     GL_LUMINANCE, GL_UNSIGNED_BYTE, map.texels);
        if (size == 1) break;
        lightmap_halve(map.texels, size);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    shading.light = {map.size, map.factor};
    lightmap_free(&map);
}

}  // namespace

void shading_set_sun(SunAngles sun)
{
    if (sun.azimuth == shading.sun.azimuth && sun.elevation == shading.sun.elevation) return;
    shading.sun = sun;
    // A map made for another sun is made again at the next lit frame.
    if (shading.light_texture) glDeleteTextures(1, &shading.light_texture);
    shading.light_texture = 0;
    shading.light = {};
    shading.tried = false;
}

ShadingLight shading_light() { return shading.light; }

void shading_apply()
{
    if (!shading.ramps[0]) shading.ramps[0] = make_ramp(false), shading.ramps[1] = make_ramp(true);
    if (!shading.tried) make_light_map();
    // Unit 0: s = z / 256 from the vertex itself.
    static const GLfloat height_plane[4] = {0.0f, 0.0f, 1.0f / 256.0f, 0.0f};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, height_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glBindTexture(GL_TEXTURE_1D, shading.ramps[shading_contours ? 1 : 0]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_1D);
    if (!shading.light_texture) return;
    // Unit 1: grid point (x, y) at the centre of its texel's points
    // (lightmap.h): s = (x + 0.5) / (side - 1), t likewise from y.
    const GLfloat n = (GLfloat)(terrain_side - 1);
    const GLfloat s_plane[4] = {1.0f / n, 0.0f, 0.0f, 0.5f / n};
    const GLfloat t_plane[4] = {0.0f, 1.0f / n, 0.0f, 0.5f / n};
    shading.active_texture(TEXTURE1);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, s_plane);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, t_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glBindTexture(GL_TEXTURE_2D, shading.light_texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    shading.active_texture(TEXTURE0);
}

void shading_remove()
{
    glDisable(GL_TEXTURE_1D);
    if (!shading.light_texture) return;
    shading.active_texture(TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    shading.active_texture(TEXTURE0);
}
