#pragma once
// Formula and X/Y table transformations (declared by their own unit).
