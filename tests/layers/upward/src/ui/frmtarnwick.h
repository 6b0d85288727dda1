#pragma once
// The main window of this fixture.
class frmTarnwick {};
