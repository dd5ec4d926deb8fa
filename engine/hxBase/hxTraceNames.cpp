// The name tables of hxTraceNames.h, built from the platform headers' own constants so that a
// name can never drift from its value.
#include "hxTraceNames.h"

#include <d3d8.h>
#include <d3dx8.h>
#include <windows.h>

// The # operator takes the argument unexpanded, so the text is the constant's name and not its
// number. Widening follows the constant's own signedness: a signed HRESULT failure stays negative,
// while an unsigned 0x80000000 becomes 2147483648.
#define HX_NAME(value) \
  { static_cast<long long>(value), #value }
// The count comes from sizeof, so a new row needs no other edit, but names must be a true array
// and not a pointer.
#define HX_TABLE(table, names) \
  const hxTraceNameTable table = {names, sizeof(names) / sizeof(names[0])}

namespace {

// D3D_OK and S_OK are the same 0; results here are Direct3D's, so it reads D3D_OK.
const hxTraceName kHResult[] = {HX_NAME(D3D_OK), HX_NAME(D3DERR_INVALIDCALL), HX_NAME(E_FAIL)};
// D3D_OK is left out on purpose: with it, a service returning a count of 0 would match that name.
const hxTraceName kHostResult[] = {HX_NAME(E_FAIL), HX_NAME(D3DERR_INVALIDCALL)};

// The two BOTH values lie outside IsKnownBlend's range, yet ConfigureBlend accepts them as a
// source blend and sets both factors from them.
const hxTraceName kBlend[] = {
    HX_NAME(D3DBLEND_ZERO),
    HX_NAME(D3DBLEND_ONE),
    HX_NAME(D3DBLEND_SRCCOLOR),
    HX_NAME(D3DBLEND_INVSRCCOLOR),
    HX_NAME(D3DBLEND_SRCALPHA),
    HX_NAME(D3DBLEND_INVSRCALPHA),
    HX_NAME(D3DBLEND_DESTALPHA),
    HX_NAME(D3DBLEND_INVDESTALPHA),
    HX_NAME(D3DBLEND_DESTCOLOR),
    HX_NAME(D3DBLEND_INVDESTCOLOR),
    HX_NAME(D3DBLEND_SRCALPHASAT),
    HX_NAME(D3DBLEND_BOTHSRCALPHA),
    HX_NAME(D3DBLEND_BOTHINVSRCALPHA),
};

// DISABLE ends the stage cascade in Configure; the other rows are the ops IsKnownOp accepts, so
// extend both together.
const hxTraceName kTextureOp[] = {
    HX_NAME(D3DTOP_DISABLE),  HX_NAME(D3DTOP_SELECTARG1), HX_NAME(D3DTOP_SELECTARG2),
    HX_NAME(D3DTOP_MODULATE), HX_NAME(D3DTOP_MODULATE2X), HX_NAME(D3DTOP_MODULATE4X),
    HX_NAME(D3DTOP_ADD),
};

// These are bare selectors. An argument with a modifier bit, such as TEXTURE with D3DTA_COMPLEMENT
// (2 + 16 = 18), equals no row.
const hxTraceName kTextureArg[] = {
    HX_NAME(D3DTA_DIFFUSE), HX_NAME(D3DTA_CURRENT),  HX_NAME(D3DTA_TEXTURE),
    HX_NAME(D3DTA_TFACTOR), HX_NAME(D3DTA_SPECULAR),
};

// Keep this apart from kD3DXFilter, whose numbers overlap: 2 is D3DTEXF_LINEAR here but
// D3DX_FILTER_POINT there.
const hxTraceName kFilter[] = {
    HX_NAME(D3DTEXF_NONE),
    HX_NAME(D3DTEXF_POINT),
    HX_NAME(D3DTEXF_LINEAR),
    HX_NAME(D3DTEXF_ANISOTROPIC),
};

// Format values have gaps (INDEX16 is 101), so a row's position says nothing about its value.
const hxTraceName kFormat[] = {
    HX_NAME(D3DFMT_UNKNOWN),  HX_NAME(D3DFMT_R8G8B8),  HX_NAME(D3DFMT_A8R8G8B8),
    HX_NAME(D3DFMT_X8R8G8B8), HX_NAME(D3DFMT_INDEX16),
};

const hxTraceName kPool[] = {
    HX_NAME(D3DPOOL_DEFAULT),
    HX_NAME(D3DPOOL_MANAGED),
    HX_NAME(D3DPOOL_SYSTEMMEM),
    HX_NAME(D3DPOOL_SCRATCH),
};

const hxTraceName kResource[] = {
    HX_NAME(D3DRTYPE_SURFACE),       HX_NAME(D3DRTYPE_VOLUME),      HX_NAME(D3DRTYPE_TEXTURE),
    HX_NAME(D3DRTYPE_VOLUMETEXTURE), HX_NAME(D3DRTYPE_CUBETEXTURE), HX_NAME(D3DRTYPE_VERTEXBUFFER),
    HX_NAME(D3DRTYPE_INDEXBUFFER),
};

const hxTraceName kPrimitive[] = {
    HX_NAME(D3DPT_POINTLIST),    HX_NAME(D3DPT_LINELIST),      HX_NAME(D3DPT_LINESTRIP),
    HX_NAME(D3DPT_TRIANGLELIST), HX_NAME(D3DPT_TRIANGLESTRIP), HX_NAME(D3DPT_TRIANGLEFAN),
};

// D3DX_DEFAULT is (UINT)-1, which reaches the trace as an unsigned DWORD.
const hxTraceName kD3DXFilter[] = {
    {static_cast<long long>(static_cast<DWORD>(D3DX_DEFAULT)), "D3DX_DEFAULT"},
    HX_NAME(D3DX_FILTER_NONE),
    HX_NAME(D3DX_FILTER_POINT),
    HX_NAME(D3DX_FILTER_LINEAR),
    HX_NAME(D3DX_FILTER_TRIANGLE),
    HX_NAME(D3DX_FILTER_BOX),
};

// Each row is one bit; read and write together make 0xC0000000, which equals neither row.
const hxTraceName kFileAccess[] = {HX_NAME(GENERIC_READ), HX_NAME(GENERIC_WRITE)};
const hxTraceName kFileShare[] = {HX_NAME(FILE_SHARE_READ), HX_NAME(FILE_SHARE_WRITE)};
// These are exclusive choices, not bits: OPEN_EXISTING is 3, which is not CREATE_NEW (1) with
// CREATE_ALWAYS (2).
const hxTraceName kFileCreation[] = {
    HX_NAME(CREATE_NEW),
    HX_NAME(CREATE_ALWAYS),
    HX_NAME(OPEN_EXISTING),
    HX_NAME(OPEN_ALWAYS),
};

}  // namespace

// A const at namespace scope is internal by default; the extern declarations in the header give
// these tables external linkage, so they must stay outside the unnamed namespace.
HX_TABLE(g_hxTraceHResult, kHResult);
HX_TABLE(g_hxTraceHostResult, kHostResult);
HX_TABLE(g_hxTraceBlend, kBlend);
HX_TABLE(g_hxTraceTextureOp, kTextureOp);
HX_TABLE(g_hxTraceTextureArg, kTextureArg);
HX_TABLE(g_hxTraceFilter, kFilter);
HX_TABLE(g_hxTraceFormat, kFormat);
HX_TABLE(g_hxTracePool, kPool);
HX_TABLE(g_hxTraceResource, kResource);
HX_TABLE(g_hxTracePrimitive, kPrimitive);
HX_TABLE(g_hxTraceD3DXFilter, kD3DXFilter);
HX_TABLE(g_hxTraceFileAccess, kFileAccess);
HX_TABLE(g_hxTraceFileShare, kFileShare);
HX_TABLE(g_hxTraceFileCreation, kFileCreation);
