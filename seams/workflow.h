#pragma once
// The numbers of the work flow as every layer uses them: the document's
// stage and the step codes the pages send to the frame. Both keep the
// values project files and pages have always carried: a stage is written
// to the project file as its number.

namespace svc {

// How far the project has come; the stages are ordered, and code compares
// them as numbers ("past the photo" is stage > kStagePhoto).
enum Stage : int {
    kStageEmpty = 0,           // nothing loaded
    kStagePhoto = 1000,        // photo loaded and cropped
    kStagePerspective = 2000,  // camera found
    kStageModelled = 2500,     // head fitted and textured
};

// What a page asks the frame to do next (WorkFlow::NextFunction). Some
// actions have two codes; 10 to 13 send nothing; 20 and 21 reach commands
// no handler takes; any other code sends the dummy command.
enum StepCode : int {
    kStepStart = 0,  // close the step pages (Start)
    kStepNewPhoto = 2,
    kStepCamera = 4,  // step 2
    kStepBackToCrop = 5,
    kStepModel = 7,   // step 3
    kStepPoints = 8,  // step 1
    kStepProperties = 9,
    kStepNone = 10,
    kStepPhotoImported = 11,
    kStepProjectOpened = 12,
    kStepRecentOpened = 13,
    kStepStart2 = 15,
    kStepCamera2 = 16,
    kStepNewPhoto2 = 18,
    kStepOpenProject = 19,
    kStepPastePicture = 20,
    kStepScan = 21,
    kStepRefineNewPhoto = 22,
    kStepRefinePresentView = 23,
    kStepAskQuit = 99,  // asks first; No acts as kStepStart
};

}  // namespace svc
