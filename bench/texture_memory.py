#!/usr/bin/env python3
"""The most texture and render-buffer memory a traced GL program held at once.

Reads `apitrace dump` text on standard input and follows every allocation (glTexImage2D,
glRenderbufferStorage and their multisampled forms) and deletion, by texture and render buffer
name, per bound target and texture unit. Sizes are width x height x bytes a texel of the internal
format x samples; the window's own buffers are not counted."""
import re, sys
BPT = {'GL_RGBA8':4,'GL_RGBA':4,'GL_SRGB8_ALPHA8':4,'GL_SRGB_ALPHA':4,'GL_RGB8':4,'GL_RGB':4,
       'GL_RGBA16F':8,'GL_RGBA16':8,'GL_RGBA32F':16,'GL_FLOAT_RGBA32_NV':16,'GL_RGBA16_SNORM':8,
       'GL_DEPTH24_STENCIL8':4,'GL_DEPTH_COMPONENT24':4,'GL_LUMINANCE':1,'GL_ALPHA':1,'GL_R8':1,
       'GL_RGB16F':8,'GL_FLOAT_RGBA16_NV':8,'GL_RGB32F':16,'GL_R16F':2,'GL_R32F':4,'GL_RG16F':4}
unit = 0
bound = {}          # (unit, target) -> texture
rb_bound = 0
tex = {}            # texture -> {level: bytes}
rb = {}             # renderbuffer -> bytes
live = peak = 0
peak_items = None
def total():
    return sum(sum(l.values()) for l in tex.values()) + sum(rb.values())
def arg(s, name):
    m = re.search(name + r' = ([^,)]+)', s)
    return m.group(1) if m else None
unknown=set()
for line in sys.stdin:
    if 'glActiveTexture(' in line:
        unit = arg(line,'texture')
    elif 'glBindTexture(' in line:
        bound[(unit, arg(line,'target'))] = int(arg(line,'texture'))
    elif 'glBindRenderbuffer(' in line:
        rb_bound = int(arg(line,'renderbuffer'))
    elif re.search(r'glTexImage2D(Multisample)?\(', line) and 'PROXY' not in line:
        t = bound.get((unit, arg(line,'target')), 0)
        f = arg(line,'internalformat'); w=int(arg(line,'width')); h=int(arg(line,'height'))
        s = int(arg(line,'samples') or 1); lvl = int(arg(line,'level') or 0)
        if f not in BPT: unknown.add(f)
        tex.setdefault(t,{})[lvl] = w*h*BPT.get(f,4)*s
    elif re.search(r'glRenderbufferStorage(Multisample)?\(', line):
        f = arg(line,'internalformat'); w=int(arg(line,'width')); h=int(arg(line,'height'))
        s = max(1,int(arg(line,'samples') or 1))
        if f not in BPT: unknown.add(f)
        rb[rb_bound] = w*h*BPT.get(f,4)*s
    elif 'glDeleteTextures(' in line or 'glDeleteRenderbuffers(' in line:
        ids = [int(x) for x in re.findall(r'\d+', line.split('=',2)[-1])]
        d = tex if 'Textures' in line else rb
        for i in ids: d.pop(i, None)
    else:
        continue
    t = total()
    if t > peak:
        peak = t
        peak_items = (sorted(((k,sum(v.values())) for k,v in tex.items() if sum(v.values())), key=lambda x:-x[1])[:8],
                      sorted(rb.items(), key=lambda x:-x[1]))
print(f"{peak / 2**20:.2f} MiB at most")
if "--detail" in sys.argv:
    print("  largest textures then (name, MiB):", [(k, round(b / 2**20, 2)) for k, b in peak_items[0]])
    print("  render buffers then (name, MiB):", [(k, round(b / 2**20, 2)) for k, b in peak_items[1]])
    if unknown:
        print("  formats of unknown size (4 bytes a texel assumed):", unknown)
