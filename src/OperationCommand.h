// Undoable point edits. A command remembers which points (or offsets) an edit
// touched and calls back the model's undo/redo primitives; it never owns points.
#pragma once

#include "PointList.h"

#include <cstdint>
#include <memory>
#include <vector>

class CQuillmapModel;

enum CommandKind {
    CMD_ADD_POINT = 1,
    CMD_MOVE_POINT = 2,
    CMD_DELETE_POINT = 3,
    CMD_CONVERT_POINT = 4,
};

class COpertationCommand {
public:
    virtual ~COpertationCommand();
    virtual void Do() = 0;
    virtual void Undo() = 0;
    int32_t GetKind() const { return kind; }

    COpertationCommand(const COpertationCommand&) = delete;
    COpertationCommand& operator=(const COpertationCommand&) = delete;

protected:
    COpertationCommand(CQuillmapModel* model, int32_t kind);

    CQuillmapModel* model;
    int32_t kind;
};

class CAddPointCommand : public COpertationCommand {
public:
    CAddPointCommand(CQuillmapModel* model, PointRecord* controllerPoint, PointRecord* auxiliaryPoint);
    void Do() override;
    void Undo() override;

private:
    PointRecord* controllerPoint;
    PointRecord* auxiliaryPoint;
};

class CMovePointCommand : public COpertationCommand {
public:
    CMovePointCommand(CQuillmapModel* model, PointRecord* point, int32_t dx, int32_t dy);
    void Do() override;
    void Undo() override;

    // The offset is in picture pixels (see CQuillmapModel), which a change of
    // scale leaves alone; flips and turns adjust it so that a later undo or
    // redo moves the transformed point the transformed way.
    void FlipOffset() { dy = -dy; }
    void MirrorOffset() { dx = -dx; }
    int32_t GetCamera() const;

    int32_t GetDx() const { return dx; }
    int32_t GetDy() const { return dy; }
    void SetOffset(int32_t newDx, int32_t newDy);
    PointRecord* GetPoint() const { return point; }

private:
    PointRecord* point;
    int32_t dx;
    int32_t dy;
};

// Owns its two list objects, not the points in them.
class CDeletePointCommand : public COpertationCommand {
public:
    CDeletePointCommand(CQuillmapModel* model, std::unique_ptr<CPointList> controllerList,
                        std::unique_ptr<CPointList> auxiliaryList);
    ~CDeletePointCommand() override;
    void Do() override;
    void Undo() override;

    CPointList* GetControllerList() const { return controllerList.get(); }
    CPointList* GetAuxiliaryList() const { return auxiliaryList.get(); }

private:
    std::unique_ptr<CPointList> controllerList;
    std::unique_ptr<CPointList> auxiliaryList;
};

class CConvertPointCommand : public COpertationCommand {
public:
    CConvertPointCommand(CQuillmapModel* model, PointRecord* controllerPoint, PointRecord* auxiliaryPoint);
    void Do() override;
    void Undo() override;

private:
    PointRecord* controllerPoint;
    PointRecord* auxiliaryPoint;
};

// Owns its commands; the last entry is the next one to undo (or redo).
class CCommandList {
public:
    size_t GetCount() const { return items.size(); }
    COpertationCommand* Item(size_t index) const
    {
        return index < items.size() ? items[index].get() : nullptr;
    }
    void Append(std::unique_ptr<COpertationCommand> command) { items.push_back(std::move(command)); }
    // The last command, or null when the list is empty.
    std::unique_ptr<COpertationCommand> TakeLast();
    void Clear() { items.clear(); }

    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

private:
    std::vector<std::unique_ptr<COpertationCommand>> items;
};

// The undo protocol: move the last command from one list to the other, then
// revert (or apply) it. False when there was nothing to move.
bool UndoCommand(CQuillmapModel* model);
bool RedoCommand(CQuillmapModel* model);
