#version 440
// Keeps the part of the source inside a rounded rectangle the size of the item, with a one-pixel
// soft edge.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    float radius;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 half_ = itemSize * 0.5;
    float r = min(radius, min(half_.x, half_.y));
    vec2 q = abs(qt_TexCoord0 * itemSize - half_) - (half_ - vec2(r));
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    fragColor = texture(source, qt_TexCoord0) * clamp(0.5 - distance, 0.0, 1.0) * qt_Opacity;
}
