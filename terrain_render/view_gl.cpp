// extract_view: the view from the matrices the GL holds for this frame.
#include "platform/gl.h"
#include "terrain_render/view.h"

void extract_view()
{
    float m[16], p[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    compute_view(m, p, &view_state);
    publish_view(view_state);
}
