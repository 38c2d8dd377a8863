// The four point commands and the undo protocol.
#include "OperationCommand.h"

#include "QuillmapModel.h"

COpertationCommand::COpertationCommand(CQuillmapModel* commandModel, int32_t commandKind)
    : model(commandModel), kind(commandKind)
{}

COpertationCommand::~COpertationCommand() = default;

CAddPointCommand::CAddPointCommand(CQuillmapModel* commandModel, PointRecord* c, PointRecord* a)
    : COpertationCommand(commandModel, CMD_ADD_POINT), controllerPoint(c), auxiliaryPoint(a)
{}

void CAddPointCommand::Do()
{
    // Doing an add restores the pair the command holds, and Undo withdraws the same two pointers,
    // so the command itself never makes or frees points.
    model->RestorePointPair(controllerPoint, auxiliaryPoint);
}

void CAddPointCommand::Undo()
{
    model->WithdrawPointPair(controllerPoint, auxiliaryPoint);
}

CMovePointCommand::CMovePointCommand(CQuillmapModel* commandModel, PointRecord* movedPoint, int32_t moveDx,
                                     int32_t moveDy)
    : COpertationCommand(commandModel, CMD_MOVE_POINT), point(movedPoint), dx(moveDx), dy(moveDy)
{}

void CMovePointCommand::Do()
{
    model->OffsetPoint(point, dx, dy);
}

void CMovePointCommand::Undo()
{
    // Undo applies the negated offset: a move of dx 5, dy -3 is undone by -5, +3.
    model->OffsetPoint(point, -dx, -dy);
}

int32_t CMovePointCommand::GetCamera() const
{
    // A command with no point reports camera 0, the controller's code.
    return point != nullptr ? point->camera : 0;
}

void CMovePointCommand::SetOffset(int32_t newDx, int32_t newDy)
{
    // Replaces the stored offset instead of adding to it.
    dx = newDx;
    dy = newDy;
}

// A null list becomes an empty one, so Do, Undo and both getters never dereference null.
CDeletePointCommand::CDeletePointCommand(CQuillmapModel* commandModel, std::unique_ptr<CPointList> c,
                                         std::unique_ptr<CPointList> a)
    : COpertationCommand(commandModel, CMD_DELETE_POINT),
      controllerList(c ? std::move(c) : std::make_unique<CPointList>()),
      auxiliaryList(a ? std::move(a) : std::make_unique<CPointList>())
{}

// The points belong to the model's lists; only the list objects go.
CDeletePointCommand::~CDeletePointCommand()
{
    controllerList->Clear();
    auxiliaryList->Clear();
}

void CDeletePointCommand::Do()
{
    model->RemovePoints(controllerList.get(), auxiliaryList.get());
}

void CDeletePointCommand::Undo()
{
    model->RestorePoints(controllerList.get(), auxiliaryList.get());
}

CConvertPointCommand::CConvertPointCommand(CQuillmapModel* commandModel, PointRecord* c, PointRecord* a)
    : COpertationCommand(commandModel, CMD_CONVERT_POINT), controllerPoint(c), auxiliaryPoint(a)
{}

void CConvertPointCommand::Do()
{
    // Do replays the conversion with CONVERTED_PAIR_RESTORE and Undo with CONVERTED_PAIR_REMOVE;
    // the model decides what each does to the pair and its markers.
    model->ApplyConvert(CONVERTED_PAIR_RESTORE, controllerPoint, auxiliaryPoint);
}

void CConvertPointCommand::Undo()
{
    model->ApplyConvert(CONVERTED_PAIR_REMOVE, controllerPoint, auxiliaryPoint);
}

std::unique_ptr<COpertationCommand> CCommandList::TakeLast()
{
    // On an empty list nothing changes and null comes back.
    if (items.empty()) {
        return nullptr;
    }
    std::unique_ptr<COpertationCommand> last = std::move(items.back());
    items.pop_back();
    return last;
}

static bool IsPointCommand(int32_t kind)
{
    // Kinds 1 to 4 are the point commands; any other kind counts as not one.
    return kind >= CMD_ADD_POINT && kind <= CMD_CONVERT_POINT;
}

// Moves the next command of one list to the other list, then reverts or
// applies it. The list that takes it owns it before it runs.
static bool MoveAndRun(CQuillmapModel* model, bool undo)
{
    std::unique_ptr<COpertationCommand> command = undo ? model->PopUndo() : model->PopRedo();
    if (!command) {
        return false;
    }
    // Taken before the move, since command is empty once its ownership passes to the other list.
    COpertationCommand* raw = command.get();
    if (undo) {
        model->PushRedo(std::move(command));
    } else {
        model->PushUndo(std::move(command));
    }
    // A command of another kind still moves between the lists but is neither undone nor redone.
    if (!IsPointCommand(raw->GetKind())) {
        return true;
    }
    if (undo) {
        raw->Undo();
    } else {
        raw->Do();
    }
    return true;
}

bool UndoCommand(CQuillmapModel* model)
{
    return MoveAndRun(model, true);
}

bool RedoCommand(CQuillmapModel* model)
{
    return MoveAndRun(model, false);
}
