#pragma once
// The tree of this fixture.
