#pragma once
// The page-side half of the pipelined engine's result batches, kept apart from the engine so that
// the bare web view benchmark can run the very same text.
#include <string_view>

namespace brv {

// Every document of the page gets the batch function at its start, before the page's own scripts
// (the view's message prelude). A batch script is this function applied to the expressions (each
// wrapped in a function, in the order given) and to the items as JSON text in a string: a number
// is the index of an expression, an array a result [callbackId, status, payload, keepCallback].
// Results are data, read with JSON.parse, not a script text made for each result; only
// expressions are code, and a batch script is short: WebKit parses every evaluation anew. Each
// item runs on its own, as its own evaluation would: one that throws does not keep the others from
// running. The batch texts they return are joined into one JSON array.
inline constexpr std::string_view kBRVBatchFunction =
    "Object.defineProperty(window,'brivaneNativeBatch',{value:"
    "function(s,d){var e=JSON.parse(d),r=[],t,i,c;for(i=0;i<e.length;i++){c=e[i];try{"
    "t=typeof c==='number'?s[c]():"
    "brivane.require('brivane/exec').nativeCallback(c[0],c[1],c[2],c[3],0);if(t)r.push(t)}"
    "catch(x){console.log('exception in a native callback : '+x)}}"
    "return r.length<2?(r[0]||''):'['+r.map(function(s){return s.slice(1,-1)}).join(',')+']'"
    "}});";
// How a batch script starts: the call of that function, then its expressions.
inline constexpr std::string_view kBRVBatchCall = "window.brivaneNativeBatch([";

}  // namespace brv
