package ipallwick;

/** Told when the node view shown by a view changes. */
public interface IViewListener
{
   void nodeViewChanged(itessary.INodeView view);
}
